#include "numbers/Numbers.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "failure/RunFailure.h"

namespace vantelos::numbers {

namespace {

// Halfway between the largest finite single and 2^128: everything at or
// above it would round to infinity.
constexpr double kSingleOverflowThreshold = 0x1.ffffffp127;

// Nearest whole number, ties to even, as a double. Built from modf, whose
// split into whole and fractional part is exact, so the result never depends
// on the rounding mode in force. NaN and infinities are the caller's to
// reject first.
double nearestWholeTiesToEven(double value) {
    double whole = 0.0;
    const double fraction = std::modf(value, &whole);
    const double distance = std::fabs(fraction);
    if (distance < 0.5) {
        return whole;
    }
    // A non-zero fraction means |value| < 2^52, so whole +/- 1 is exact.
    const double awayFromZero = whole + (value < 0.0 ? -1.0 : 1.0);
    if (distance > 0.5) {
        return awayFromZero;
    }
    return std::fmod(whole, 2.0) == 0.0 ? whole : awayFromZero;
}

double roundedWithin(double value, double lowest, double highest) {
    // Written so that NaN fails the test as well.
    if (!(std::fabs(value) <= std::numeric_limits<double>::max())) {
        throw RunFailure(code::overflow);
    }
    const double rounded = nearestWholeTiesToEven(value);
    if (!(rounded >= lowest && rounded <= highest)) {
        throw RunFailure(code::overflow);
    }
    return rounded;
}

}  // namespace

float roundedToSingle(double value) {
    // Written so that NaN fails the test as well.
    if (!(std::fabs(value) < kSingleOverflowThreshold)) {
        throw RunFailure(code::overflow);
    }
    // The rounding is done on the bits rather than by a conversion, so that it
    // is nearest-ties-to-even whatever rounding mode the environment is in.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const std::uint32_t sign = static_cast<std::uint32_t>(bits >> 63) << 31;
    const int biasedExponent = static_cast<int>((bits >> 52) & 0x7FF);
    if (biasedExponent == 0) {
        // Zero or a double subnormal: far below half the smallest single
        // subnormal (2^-150), so it rounds to a zero of the same sign.
        return std::bit_cast<float>(sign);
    }
    // value = significand * 2^(exponent - 52), significand in [2^52, 2^53).
    const std::uint64_t significand =
        (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int exponent = biasedExponent - 1023;

    // A normal single keeps 24 bits of the significand; below 2^-126 the
    // single is subnormal and keeps whole multiples of 2^-149 only.
    int singleExponentField = exponent + 127;
    int shift = 52 - 23;
    if (singleExponentField < 1) {
        shift = -97 - exponent;
        singleExponentField = 0;
    }
    std::uint64_t kept = 0;
    if (shift < 64) {
        kept = significand >> shift;
        const std::uint64_t dropped = significand & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (dropped > half || (dropped == half && (kept & 1) != 0)) {
            ++kept;
        }
    }
    // The kept significand carries its leading bit, which adds one to the
    // exponent field; a carry out of the rounding moves it up once more, as it
    // should. The threshold above keeps the result below infinity.
    const std::uint32_t exponentPart =
        singleExponentField == 0 ? 0u : static_cast<std::uint32_t>(singleExponentField - 1) << 23;
    return std::bit_cast<float>(sign | (exponentPart + static_cast<std::uint32_t>(kept)));
}

std::int32_t roundedToWhole32(double value) {
    return static_cast<std::int32_t>(roundedWithin(value, -2147483648.0, 2147483647.0));
}

std::int16_t roundToWhole16(double value) {
    return static_cast<std::int16_t>(roundedWithin(value, -32768.0, 32767.0));
}

double floorOf(double value) { return std::floor(value); }

std::int32_t remainderOf(std::int32_t dividend, std::int32_t divisor) {
    if (divisor == 0) {
        throw RunFailure(code::divisionByZero);
    }
    // The remainder by -1 is always 0; taking it with % would overflow for the
    // smallest dividend.
    if (divisor == -1) {
        return 0;
    }
    return dividend % divisor;
}

float recordCountOf(std::int64_t lengthInBytes) {
    return roundToSingle(static_cast<double>(lengthInBytes) / 163.0);
}

}  // namespace vantelos::numbers
