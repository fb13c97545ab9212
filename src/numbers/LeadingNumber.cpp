// The leading-number reading: the number at the start of a byte string, in
// the board's way of writing numbers (decimal with optional exponent, or
// base-prefixed with &H, &O or a bare &), with an optional type suffix.

#include <algorithm>
#include <array>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

#include "failure/RunFailure.h"
#include "numbers/Numbers.h"

namespace vantelos::numbers {

namespace {

// Bytes from this index on are never looked at.
constexpr std::size_t kBytesLookedAt = 255;
// Decimal digits after these are dropped (not rounded) but still move the
// decimal point.
constexpr int kSignificantDigits = 18;
// The exponent stops growing here, in either direction.
constexpr int kExponentLimit = 32767;

constexpr int kEnd = -1;

// A read position over the bytes looked at. Bytes are handed out as 0..255,
// with kEnd past the last one, so a byte of 128 or more never passes for a
// negative char or for anything but itself.
class Cursor {
public:
    explicit Cursor(std::string_view text)
        : text_(text.substr(0, std::min(text.size(), kBytesLookedAt))) {}

    int peek() const {
        return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd;
    }
    void advance() {
        if (pos_ < text_.size()) {
            ++pos_;
        }
    }
    bool take(int byte) {
        if (peek() != byte) {
            return false;
        }
        ++pos_;
        return true;
    }
    // An optional sign; true for a minus.
    bool takeSign() {
        if (take('-')) {
            return true;
        }
        take('+');
        return false;
    }
    // Matches an ASCII letter in either case.
    bool takeLetter(char upper) {
        const int byte = peek();
        if (byte != upper && byte != upper + ('a' - 'A')) {
            return false;
        }
        ++pos_;
        return true;
    }

    void skipLeadingBlanks() {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n') {
            ++pos_;
        }
    }
    // Inside a decimal number a carriage return is passed over too.
    void skipDecimalBlanks() {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r') {
            ++pos_;
        }
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

int decimalDigit(int byte) { return byte >= '0' && byte <= '9' ? byte - '0' : -1; }

int baseDigit(int byte, int base) {
    int digit = -1;
    if (byte >= '0' && byte <= '9') {
        digit = byte - '0';
    } else if (byte >= 'A' && byte <= 'F') {
        digit = byte - 'A' + 10;
    } else if (byte >= 'a' && byte <= 'f') {
        digit = byte - 'a' + 10;
    }
    return digit < base ? digit : -1;
}

// The suffix tests, on a value already known to be whole.
enum class Suffix { none, sixteenBit, thirtyTwoBit };

Suffix suffixAt(Cursor& cursor) {
    switch (cursor.peek()) {
        case '#':
        case '!': cursor.advance(); return Suffix::none;
        case '%': return Suffix::sixteenBit;
        case '&': return Suffix::thirtyTwoBit;
        default: return Suffix::none;
    }
}

void requireSuffixSatisfied(Suffix suffix, bool whole, double value, double highestFor16Bit) {
    bool passes = true;
    if (suffix == Suffix::sixteenBit) {
        passes = whole && value >= -32768.0 && value <= highestFor16Bit;
    } else if (suffix == Suffix::thirtyTwoBit) {
        passes = whole && value >= -2147483648.0 && value <= 2147483647.0;
    }
    if (!passes) {
        throw RunFailure(code::typeMismatch);
    }
}

// The conversion of the standard library follows the rounding mode in force;
// the reading must give the nearest double whatever that mode is.
class NearestRoundingScope {
public:
    NearestRoundingScope() : saved_(std::fegetround()) {
        if (saved_ != FE_TONEAREST) {
            std::fesetround(FE_TONEAREST);
        }
    }
    ~NearestRoundingScope() {
        if (saved_ != FE_TONEAREST && saved_ >= 0) {
            std::fesetround(saved_);
        }
    }
    NearestRoundingScope(const NearestRoundingScope&) = delete;
    NearestRoundingScope& operator=(const NearestRoundingScope&) = delete;

private:
    int saved_;
};

// The nearest double to digits * 10^exponent, digits being 1 to 18 decimal
// digits with a non-zero first one. Fails with 6 when that double is at least
// the largest finite double.
double decimalValue(std::string_view digits, int exponent) {
    // Room for 18 digits, "e", a sign and the exponent.
    std::array<char, 40> text{};
    char* end = std::copy(digits.begin(), digits.end(), text.data());
    *end++ = 'e';
    end = std::to_chars(end, text.data() + text.size(), exponent).ptr;

    double value = 0.0;
    std::from_chars_result result{};
    {
        const NearestRoundingScope nearest;
        result = std::from_chars(text.data(), end, value, std::chars_format::scientific);
    }
    if (result.ec == std::errc::result_out_of_range) {
        // With at most 18 digits, the magnitude's order is within 18 of the
        // exponent, so its sign tells overflow from underflow to zero.
        if (exponent > 0) {
            throw RunFailure(code::overflow);
        }
        return 0.0;
    }
    if (!(value < std::numeric_limits<double>::max())) {
        throw RunFailure(code::overflow);
    }
    return value;
}

double readDecimal(Cursor& cursor) {
    cursor.skipDecimalBlanks();
    const bool negative = cursor.takeSign();

    // The significant digits kept, and the power of ten that scales them to
    // the mantissa's value.
    std::array<char, kSignificantDigits> kept{};
    int keptCount = 0;
    int scale = 0;
    bool anyDigit = false;
    bool point = false;
    for (;;) {
        cursor.skipDecimalBlanks();
        const int digit = decimalDigit(cursor.peek());
        if (digit >= 0) {
            cursor.advance();
            anyDigit = true;
            if (keptCount == 0 && digit == 0) {
                // A leading zero is not significant; after the point it
                // still moves the point.
                scale -= point ? 1 : 0;
            } else if (keptCount < kSignificantDigits) {
                kept[static_cast<std::size_t>(keptCount++)] = static_cast<char>('0' + digit);
                scale -= point ? 1 : 0;
            } else {
                scale += point ? 0 : 1;
            }
        } else if (cursor.peek() == '.') {
            if (!point) {
                point = true;
                cursor.advance();
                continue;
            }
            // A second point ends the mantissa; it belongs to the number only
            // when no digit came before it.
            if (!anyDigit) {
                cursor.advance();
            }
            break;
        } else {
            break;
        }
    }

    cursor.skipDecimalBlanks();
    bool exponentLetter = false;
    int exponent = 0;
    if (cursor.takeLetter('E') || cursor.takeLetter('D')) {
        exponentLetter = true;
        cursor.skipDecimalBlanks();
        const bool exponentNegative = cursor.takeSign();
        for (;;) {
            cursor.skipDecimalBlanks();
            const int digit = decimalDigit(cursor.peek());
            if (digit < 0) {
                break;
            }
            cursor.advance();
            exponent = std::min(exponent * 10 + digit, kExponentLimit);
        }
        if (exponentNegative) {
            exponent = -exponent;
        }
    }

    double value = 0.0;  // Also for a mantissa of zeros only: +0, its sign dropped.
    if (keptCount > 0) {
        const double magnitude = decimalValue(
            std::string_view(kept.data(), static_cast<std::size_t>(keptCount)), scale + exponent);
        value = negative ? -magnitude : magnitude;
    }

    cursor.skipDecimalBlanks();
    const bool whole = anyDigit && !point && !exponentLetter;
    requireSuffixSatisfied(suffixAt(cursor), whole, value, 32767.0);
    return value;
}

double readBasePrefixed(Cursor& cursor) {
    cursor.advance();  // the "&"
    int base = 8;
    if (cursor.takeLetter('H')) {
        base = 16;
    } else {
        cursor.takeLetter('O');
    }
    const bool negative = cursor.takeSign();

    // The digits are kept in 32 bits, so a longer run wraps; whether the run
    // went beyond 32 bits is remembered for the suffix tests.
    std::uint32_t accumulated = 0;
    bool beyond32Bits = false;
    bool anyDigit = false;
    for (;;) {
        const int digit = baseDigit(cursor.peek(), base);
        if (digit < 0) {
            break;
        }
        cursor.advance();
        anyDigit = true;
        const std::uint64_t wide = std::uint64_t{accumulated} * static_cast<std::uint64_t>(base) +
                                   static_cast<std::uint64_t>(digit);
        beyond32Bits = beyond32Bits || wide > 0xFFFFFFFFu;
        accumulated = static_cast<std::uint32_t>(wide);
    }

    const std::uint32_t bits = negative ? 0u - accumulated : accumulated;
    double value = static_cast<double>(static_cast<std::int32_t>(bits));
    if ((bits >> 16) == 0 && cursor.peek() != '&') {
        value = static_cast<double>(static_cast<std::int16_t>(bits & 0xFFFFu));
    }

    // The tests look at the value of the sign and the digits themselves, not
    // at the 16-bit or 32-bit reading of them.
    double signedDigits = static_cast<double>(accumulated);
    if (beyond32Bits) {
        signedDigits = 0x1p32;
    }
    if (negative) {
        signedDigits = -signedDigits;
    }
    requireSuffixSatisfied(suffixAt(cursor), anyDigit, signedDigits, 65535.0);
    return value;
}

}  // namespace

double readLeadingNumber(std::string_view text) {
    Cursor cursor(text);
    cursor.skipLeadingBlanks();
    if (cursor.peek() == '&') {
        return readBasePrefixed(cursor);
    }
    return readDecimal(cursor);
}

}  // namespace vantelos::numbers
