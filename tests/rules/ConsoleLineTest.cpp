// Every byte value through consoleLine, to a terminal and redirected.

#include <string>

#include <gtest/gtest.h>

#include "rules/ConsoleLine.h"
#include "support/Board.h"

namespace vantelos::rules {
namespace {

// What can become of one byte: nothing, CR LF, a caret pair such as "^A", a hex form such as
// "<80>", or the byte unchanged.
enum class Form { dropped, lineEnd, caret, hexBox, asIs };

// Both ends are inclusive. They are int rather than char, so that the loop over a range can step
// past 0xFF and stop.
struct Range {
    int first;
    int last;
    Form atTerminal;
    Form redirected;
};

// Redirected output is printLine's own rule; at a terminal the control
// bytes are made visible instead.
constexpr Range ranges[] = {
    {0x00, 0x00, Form::dropped, Form::dropped}, {0x01, 0x09, Form::caret, Form::asIs},
    {0x0A, 0x0A, Form::lineEnd, Form::lineEnd}, {0x0B, 0x0C, Form::caret, Form::asIs},
    {0x0D, 0x0D, Form::lineEnd, Form::lineEnd}, {0x0E, 0x1F, Form::caret, Form::asIs},
    {0x20, 0x7E, Form::asIs, Form::asIs},       {0x7F, 0x7F, Form::caret, Form::asIs},
    {0x80, 0x9F, Form::hexBox, Form::asIs},     {0xA0, 0xFF, Form::asIs, Form::asIs},
};

std::string expected(int byte, Form form) {
    static const std::string carets = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
    static const std::string digits = "0123456789ABCDEF";
    switch (form) {
        case Form::dropped: return "";
        case Form::lineEnd: return "\r\n";
        // The byte is the index into the 32 carets: 0x01 gives "^A" and 0x1F gives "^_". 0x7F lies
        // far beyond that string, where substr would throw, so it has its own case.
        case Form::caret: return byte == 0x7F ? "^?" : "^" + carets.substr(byte, 1);
        case Form::hexBox:
            // The high four bits give the first digit and the low four the second: 0x9F gives 9
            // and 15, so "<9F>".
            return "<" + digits.substr(byte >> 4, 1) + digits.substr(byte & 15, 1) + ">";
        case Form::asIs: return std::string(1, static_cast<char>(byte));
    }
    return "?";
}

TEST(ConsoleLineTest, EveryByteValueInBothModes) {
    // Counts the bytes tried across all ranges, so that a gap in the table lowers the total and an
    // overlap raises it.
    int covered = 0;
    for (const Range& range : ranges) {
        for (int byte = range.first; byte <= range.last; ++byte, ++covered) {
            const std::string text(1, static_cast<char>(byte));
            // Between two letters, so that a byte that swallows or shifts its
            // neighbours shows as well.
            const std::string around = "a" + text + "b";
            // Both sides are compared as hex, which keeps control bytes readable in a failure
            // message. For 0x0A the expected text is "a\r\nb\r\n": a lone LF, like a lone CR,
            // becomes a full CR LF.
            EXPECT_EQ(testing::hex(consoleLine(around, true)),
                      testing::hex("a" + expected(byte, range.atTerminal) + "b\r\n"))
                << "byte " << byte << " at a terminal";
            EXPECT_EQ(testing::hex(consoleLine(around, false)),
                      testing::hex("a" + expected(byte, range.redirected) + "b\r\n"))
                << "byte " << byte << " redirected";
        }
    }
    EXPECT_EQ(covered, 256) << "the table must hold every byte value once";
}

TEST(ConsoleLineTest, EmptyTextIsJustTheLineEnd) {
    EXPECT_EQ(consoleLine("", true), "\r\n");
    EXPECT_EQ(consoleLine("", false), "\r\n");
}

}  // namespace
}  // namespace vantelos::rules
