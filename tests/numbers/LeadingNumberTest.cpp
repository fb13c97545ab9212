#include <gtest/gtest.h>

#include <iomanip>
#include <string>
#include <vector>

#include "FailureCode.h"
#include "numbers/Numbers.h"

namespace vantelos::numbers {
namespace {

using testing::failureCodeOf;
using testing::kDirectedModes;
using testing::RoundingModeScope;

struct ReadingRow {
    std::string text;
    double expected;  // ignored when failure != 0
    int failure;
};

std::string spaces(std::size_t count) { return std::string(count, ' '); }

// Bytes that a C string cannot hold, or that would run into a hex escape.
std::string bytes(std::initializer_list<std::string> parts) {
    std::string joined;
    for (const std::string& part : parts) {
        joined += part;
    }
    return joined;
}

const std::vector<ReadingRow>& readingRows() {
    static const std::vector<ReadingRow> rows = {
        // The readings of short texts.
        {"12 b", 12, 0},
        {" 7", 7, 0},
        {"1 2", 12, 0},
        {"-5", -5, 0},
        {"- 5", -5, 0},
        {"+3", 3, 0},
        {".5", 0.5, 0},
        {"5.", 5, 0},
        {"5..", 5, 0},
        {"1E3", 1000, 0},
        {"1e3", 1000, 0},
        {"1D2", 100, 0},
        {"1E", 1, 0},
        {"1E-", 1, 0},
        {"&H1F", 31, 0},
        {"&h1f", 31, 0},
        {"&O17", 15, 0},
        {"&17", 15, 0},
        {"&H-1", -1, 0},
        {"&H", 0, 0},
        {"&Hxy", 0, 0},
        {"&", 0, 0},
        {"", 0, 0},
        {"ab", 0, 0},
        {" Ill", 0, 0},
        {"-", 0, 0},
        {".", 0, 0},
        {"-0", 0, 0},
        {"12%x", 12, 0},
        {"12&", 12, 0},
        {"12#", 12, 0},
        {"12!", 12, 0},
        {"1.5%", 0, 13},
        {"1.%", 0, 13},
        {"1E2&", 0, 13},
        {"%", 0, 13},
        {"..%", 0, 13},
        {"9E99", 9e99, 0},
        {"4E38", 4e38, 0},
        {"3E38", 3e38, 0},

        // Blanks: 32, 9 and 10 lead; inside a decimal number 13 is one too.
        {"1\t2\n3\r4", 1234, 0},
        {"\r12", 12, 0},
        {"1 E - 3", 0.001, 0},
        {"\t\n &H1F", 31, 0},
        // A carriage return is no leading blank, so "&" is the suffix of a
        // decimal without digits.
        {"\r&H1F", 0, 13},
        {" \r&H1F", 0, 13},
        {"&H 1", 0, 0},
        {"&H1F %", 31, 0},

        // Signs and exponents.
        {"5-3", 5, 0},
        {"+-5", 0, 0},
        {"E5", 0, 0},
        {"1E+2", 100, 0},
        {"1d-2", 0.01, 0},
        {"12 d", 12, 0},
        {"1E00000000000000000000003", 1000, 0},

        // The second point.
        {"..5", 0, 0},
        {"5..%", 5, 0},

        // Bytes 128 to 255 end a digit run like any other byte, and are no
        // blanks.
        {bytes({"1", "\xb5"}), 1, 0},
        {bytes({"1E", "\xb5"}), 1, 0},
        {bytes({"&H", "\xb0"}), 0, 0},
        {bytes({"12", "\xff", "%"}), 12, 0},
        {bytes({"\xa0", "5"}), 0, 0},
        {bytes({"&H1", "\xc6"}), 1, 0},
        {std::string("1\0"
                     "2",
                     3),
         1, 0},

        // Base-prefixed numbers: 32-bit accumulation, the 16-bit reading
        // unless "&" follows the digits.
        {"&HFFFF", -1, 0},
        {"&HFF", 255, 0},
        {"&hffff&", 65535, 0},
        {"&H8000", -32768, 0},
        {"&H10000", 65536, 0},
        {"&HFFFFFFFF", -1, 0},
        {"&H80000000", -2147483648.0, 0},
        {"&H-80000000", -2147483648.0, 0},
        {"&H+1F", 31, 0},
        {"&-17", -15, 0},
        {"&18", 1, 0},
        {"&O8", 0, 0},
        {"&o777", 511, 0},
        // Beyond 32 bits the digits wrap.
        {"&H100000000", 0, 0},
        {"&H123456789", 0x23456789, 0},
        {"&H1FFFFFFFF", -1, 0},

        // Suffix tests of base-prefixed numbers: on the value of the sign and
        // the digits, 16-bit up to 65535.
        {"&HFFFF%", -1, 0},
        {"&H8000%", -32768, 0},
        {"&H10000%", 0, 13},
        {"&H-8000%", -32768, 0},
        {"&H-8001%", 0, 13},
        {"&H%", 0, 13},
        {"&H-%", 0, 13},
        {"&H7FFFFFFF&", 2147483647, 0},
        {"&H80000000&", 0, 13},
        {"&H-80000000&", -2147483648.0, 0},
        {"&HFFFFFFFF&", 0, 13},
        {"&H100000000&", 0, 13},
        {"&&", 0, 13},

        // Suffix tests of decimal numbers: whole means digits, no point, no
        // exponent letter.
        {"-0%", 0, 0},
        {"12 %", 12, 0},
        {"32767%", 32767, 0},
        {"32768%", 0, 13},
        {"-32768%", -32768, 0},
        {"-32769%", 0, 13},
        {"2147483647&", 2147483647, 0},
        {"2147483648&", 0, 13},
        {"-2147483648&", -2147483648.0, 0},
        {"-2147483649&", 0, 13},
        {"1E0%", 0, 13},
        {"E5%", 0, 13},
        {"-%", 0, 13},
        {".&", 0, 13},

        // Correct rounding of the decimal value.
        {"9007199254740993", 9007199254740992.0, 0},  // tie, to even
        {"9007199254740995", 9007199254740996.0, 0},
        {"1E23", 1e23, 0},
        {"0.1", 0.1, 0},
        {"2.2250738585072011E-308", 2.2250738585072011e-308, 0},
        {"4.9E-324", 4.9e-324, 0},
        {"2E-324", 0, 0},
        {"1E-99999", 0, 0},

        // At most 18 significant digits, later ones dropped but still placing
        // the point; leading zeros are not significant.
        {"1234567890123456789", 1234567890123456780.0, 0},
        {"123456789012345678999", 123456789012345678000.0, 0},
        {"0.123456789012345678999", 0.123456789012345678, 0},
        {"0.000000000000000000000000001", 1e-27, 0},
        {"000000000000000000000000000012", 12, 0},

        // The double range: the reading fails once its value is at least the
        // largest double.
        {"1E308", 1e308, 0},
        {"1.7976931348623156E308", 0x1.ffffffffffffep1023, 0},
        {"1.7976931348623157E308", 0, 6},
        {"-1.7976931348623157E308", 0, 6},
        {"1E309", 0, 6},
        {"-1E400", 0, 6},
        {"1E32767", 0, 6},
        {"1E99999999999999999999", 0, 6},
        {"0E99999", 0, 0},
        {"1E400%", 0, 6},

        // Only the first 255 bytes are looked at.
        {spaces(254) + "5", 5, 0},
        {spaces(255) + "5", 0, 0},
        {spaces(253) + "1.%", 1, 0},
        {spaces(252) + "&H1F", 1, 0},
        {spaces(249) + "&HFFFF&", -1, 0},  // the "&" is not looked at
        {"1" + std::string(300, '0'), 1e254, 0},
        {"1" + std::string(253, '0') + "E5", 1e253, 0},
    };
    return rows;
}

void checkReadingTable() {
    for (const ReadingRow& row : readingRows()) {
        SCOPED_TRACE(::testing::Message()
                     << "text |" << row.text.substr(0, 40) << (row.text.size() > 40 ? "...|" : "|")
                     << " of " << row.text.size() << " bytes");
        double result = 0.0;
        EXPECT_EQ(failureCodeOf([&] { result = readLeadingNumber(row.text); }), row.failure);
        if (row.failure == 0) {
            EXPECT_EQ(result, row.expected) << std::setprecision(17) << result;
        }
    }
}

TEST(ReadLeadingNumber, Table) { checkReadingTable(); }

TEST(ReadLeadingNumber, TableHoldsInEveryDirectedRoundingMode) {
    for (const int mode : kDirectedModes) {
        SCOPED_TRACE(::testing::Message() << "rounding mode " << mode);
        const RoundingModeScope scope(mode);
        checkReadingTable();
    }
}

// Every byte value after a digit: only 0 to 9 continue the number, only the
// blanks are passed over, and only the suffixes act.
TEST(ReadLeadingNumber, EveryByteAfterADigit) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(::testing::Message() << "byte " << byte);
        const std::string text = std::string("7") + static_cast<char>(byte) + "1";
        double expected = 7;
        if (byte >= '0' && byte <= '9') {
            expected = 700 + (byte - '0') * 10 + 1;
        } else if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r') {
            expected = 71;
        } else if (byte == '.') {
            expected = 7.1;
        } else if (byte == 'E' || byte == 'e' || byte == 'D' || byte == 'd') {
            expected = 70;
        }
        double result = 0.0;
        EXPECT_EQ(failureCodeOf([&] { result = readLeadingNumber(text); }), 0);
        EXPECT_EQ(result, expected);
    }
}

}  // namespace
}  // namespace vantelos::numbers
