#pragma once

// Where the copies of one run go, by the shape of the short-message file:
// its whole records and the bytes of a partial last record. The first copy
// goes where the count rule puts it; each further one exactly one record on.
// In the rows marked `halfRegime` the count is stored as m + 0.5, where a
// counter kept as a single put two copies in a row into one record.

#include <cstdint>
#include <vector>

namespace vantelos::testing {

struct CopyRecordRow {
    std::int64_t wholeRecords;
    std::int64_t partialBytes;
    bool halfRegime;
    std::vector<std::int32_t> copies;  // the record of each copy, in order

    std::int64_t length() const { return wholeRecords * 163 + partialBytes; }
};

inline const std::vector<CopyRecordRow>& copyRecordRows() {
    static const std::vector<CopyRecordRow> rows = {
        // The count is 65,536.5: two copies in a row went to 65,538.
        {65'536, 81, true, {65'538, 65'539, 65'540, 65'541}},
        {65'536, 82, true, {65'538, 65'539, 65'540, 65'541}},
        // 70,001.5: the first copy goes over the partial record, at 70,002,
        // then 70,004 twice.
        {70'001, 82, true, {70'002, 70'003, 70'004}},
        {1'000'000, 80, true, {1'000'002, 1'000'003, 1'000'004}},
        // 4,194,304.5, at both ends of the range of partial records that
        // the count stores as a half.
        {4'194'304, 41, true, {4'194'306, 4'194'307, 4'194'308}},
        {4'194'304, 122, true, {4'194'306, 4'194'307, 4'194'308}},
        // 65,536.5 as well, once the count 65,535.50390625 is moved on by
        // one: the copies went to 65,536 and 65,538, a record left empty.
        {65'535, 82, true, {65'536, 65'537, 65'538}},
        // Outside it the counter and the whole number agree.
        {65'000, 81, false, {65'001, 65'002, 65'003}},
        {65'536, 0, false, {65'537, 65'538, 65'539}},
        {131'072, 100, false, {131'074, 131'075, 131'076}},
        {6, 22, false, {7, 8}},
        {6, 100, false, {8, 9}},
        {0, 0, false, {1, 2, 3}},
    };
    return rows;
}

}  // namespace vantelos::testing
