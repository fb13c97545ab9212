#pragma once

#include <cstdint>

#include "numbers/Numbers.h"

namespace vantelos::rules {

// The records that a run's copies go to. The first is the record count plus
// one, kept as a single and rounded to a whole record, a half to the even
// one, so that a file written before keeps its first copy where it was.
// Each further copy goes exactly one record on, counted as a whole number:
// a counter kept as a single would round two copies in a row to the same
// record once it stood at a half (a count of m + 0.5 in a big file).
class CopyRecords {
public:
    explicit CopyRecords(float recordCount)
        : next_(numbers::roundToWhole32(numbers::countUp(recordCount))) {}

    // The record that the next copy goes to.
    std::int32_t next() const { return next_; }
    // That copy was made. Never past the records a file may hold: a copy
    // there is refused before it is made.
    void advance() { ++next_; }

private:
    std::int32_t next_;
};

}  // namespace vantelos::rules
