#pragma once

// The number rules of the pass: how reals are stored and rounded, how they
// become whole numbers, and how the user-number text is read. Every
// operation is a pure function; failures are raised as RunFailure.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace vantelos::numbers {

// The rounding of the two functions below, for a value that they cannot
// take as it is.
float roundedToSingle(double value);
std::int32_t roundedToWhole32(double value);

// Nearest single-precision value, ties to even. Fails with 6 when the value
// rounds beyond the largest finite single (|x| >= 2^128 * (1 - 2^-25)).
inline float roundToSingle(double value) {
    // A value that a single holds exactly converts exactly in every rounding
    // mode; the pass's counters take this way once per record, inline.
    if (std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max())) {
        if (const auto narrow = static_cast<float>(value); static_cast<double>(narrow) == value) {
            return narrow;
        }
    }
    return roundedToSingle(value);
}

// Nearest whole number, ties to even, independent of the current rounding
// mode; fails with 6 when the rounded value is out of range.
inline std::int32_t roundToWhole32(double value) {
    // A whole number in range needs no rounding, and the conversion, which
    // cuts toward zero, keeps it exactly: the record numbers of the pass.
    if (value >= -2147483648.0 && value <= 2147483647.0) {
        if (const auto whole = static_cast<std::int32_t>(value);
            static_cast<double>(whole) == value) {
            return whole;
        }
    }
    return roundedToWhole32(value);
}
std::int16_t roundToWhole16(double value);

// Greatest whole number not above the value.
double floorOf(double value);

// Remainder of the division truncated toward zero (sign of the dividend).
// Fails with 11 for a zero divisor.
std::int32_t remainderOf(std::int32_t dividend, std::int32_t divisor);

// The leading number of a byte string, read as the board writes numbers.
// Fails with 13 for an unsatisfied type suffix, 6 beyond the double range.
double readLeadingNumber(std::string_view text);

// The record count of a short-message file: length / 163.0, stored single.
float recordCountOf(std::int64_t lengthInBytes);

// A counter of the run moved on by one, stored single.
inline float countUp(float counter) { return roundToSingle(static_cast<double>(counter) + 1.0); }

}  // namespace vantelos::numbers
