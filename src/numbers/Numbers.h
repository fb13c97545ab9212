#pragma once

// The number rules of the pass: how reals are stored and rounded, how they
// become whole numbers, and how the user-number text is read. Every
// operation is a pure function; failures are raised as RunFailure.

#include <cstdint>
#include <string_view>

namespace vantelos::numbers {

// Nearest single-precision value, ties to even. Fails with 6 when the value
// rounds beyond the largest finite single (|x| >= 2^128 * (1 - 2^-25)).
float roundToSingle(double value);

// Nearest whole number, ties to even, independent of the current rounding
// mode; fails with 6 when the rounded value is out of range.
std::int32_t roundToWhole32(double value);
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
float countUp(float counter);

}  // namespace vantelos::numbers
