// The two pure steps of forwarding: the cut of the user-number text and the
// recipient bytes with their failure order. Everything that touches the
// files is tested end to end on real boards.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "failure/RunFailure.h"
#include "rules/Notice.h"
#include "support/Board.h"

namespace vantelos::rules {
namespace {

using vantelos::testing::hex;

// ---------------------------------------------------------------------------
// recipientBytes

struct RecipientRow {
    float m;
    std::optional<std::array<std::uint8_t, 2>> bytes;  // low, high
    int failure;                                       // 0 when bytes are made
};

std::string describe(const RecipientRow& row) { return "m = " + std::to_string(row.m); }

TEST(RecipientBytesTest, FollowsTheRangeRulesInTheirOrder) {
    using Bytes = std::array<std::uint8_t, 2>;
    const std::vector<RecipientRow> rows = {
        // Whole numbers 0 to 65535: the unsigned 16-bit form, low byte first.
        {0.0f, Bytes{0x00, 0x00}, 0},
        {1.0f, Bytes{0x01, 0x00}, 0},
        {255.0f, Bytes{0xFF, 0x00}, 0},
        {256.0f, Bytes{0x00, 0x01}, 0},
        {300.0f, Bytes{0x2C, 0x01}, 0},
        {9999.0f, Bytes{0x0F, 0x27}, 0},
        {65535.0f, Bytes{0xFF, 0xFF}, 0},
        // Not whole: the low byte is rounded (ties to even), the high byte
        // floored, each on its own.
        {2.5f, Bytes{0x02, 0x00}, 0},
        {3.5f, Bytes{0x04, 0x00}, 0},
        {0.5f, Bytes{0x00, 0x00}, 0},
        {255.9f, Bytes{0x00, 0x00}, 0},    // 256 mod 256 = 0, floor(0.99..) = 0
        {511.5f, Bytes{0x00, 0x01}, 0},    // 512 mod 256 = 0, floor(1.99..) = 1
        {65535.5f, Bytes{0x00, 0xFF}, 0},  // 65536 mod 256 = 0, floor(255.99..) = 255
        // 65536 up to below 8388608: the high byte is 256 to 32767.
        {65536.0f, std::nullopt, code::illegalFunctionCall},
        {100000.0f, std::nullopt, code::illegalFunctionCall},   // high 390
        {8388607.0f, std::nullopt, code::illegalFunctionCall},  // high 32767
        // 8388608 on: the high byte no longer fits 16 bits, and from 2^31 on
        // the low byte's rounding fails first.
        {8388608.0f, std::nullopt, code::overflow},
        {10000000.0f, std::nullopt, code::overflow},  // high 39062
        {2147483520.0f, std::nullopt, code::overflow},
        {2147483648.0f, std::nullopt, code::overflow},
        // Negative, not a multiple of 256: the remainder is negative.
        {-5.0f, std::nullopt, code::illegalFunctionCall},
        {-1.0f, std::nullopt, code::illegalFunctionCall},
        {-8388609.0f, std::nullopt, code::illegalFunctionCall},     // remainder -1
        {-2147483520.0f, std::nullopt, code::illegalFunctionCall},  // remainder -128
        // Negative, a multiple of 256 after rounding: the high byte is -1 or
        // less, and below -8388608 it no longer fits 16 bits.
        {-0.3f, std::nullopt, code::illegalFunctionCall},
        {-0.5f, std::nullopt, code::illegalFunctionCall},
        {-256.0f, std::nullopt, code::illegalFunctionCall},
        {-8388608.0f, std::nullopt, code::illegalFunctionCall},  // high -32768
        {-8388864.0f, std::nullopt, code::overflow},             // high -32769
        {-2147483648.0f, std::nullopt, code::overflow},
        // Below -2147483648.5 the low byte's rounding fails.
        {-2147483904.0f, std::nullopt, code::overflow},
        {-1e10f, std::nullopt, code::overflow},
    };
    for (const RecipientRow& row : rows) {
        SCOPED_TRACE(describe(row));
        try {
            const std::array<std::uint8_t, 2> bytes = recipientBytes(row.m);
            ASSERT_TRUE(row.bytes.has_value()) << "expected failure " << row.failure;
            EXPECT_EQ(bytes, *row.bytes) << "got " << int{bytes[0]} << ", " << int{bytes[1]};
        } catch (const RunFailure& failure) {
            EXPECT_FALSE(row.bytes.has_value()) << "failed with " << failure.code();
            EXPECT_EQ(failure.code(), row.failure);
        }
    }
}

// ---------------------------------------------------------------------------
// extractUserNumberText

// A marked notice text of 160 bytes with " #" starting at 1-based position
// `marker` (none when 0); the bytes after the prefix are digits, so that each
// cut shows exactly which positions it took.
std::array<std::uint8_t, 160> markedTextWithMarkerAt(std::size_t marker) {
    std::string text = "!" + std::string(vantelos::testing::noticePrefix.substr(1));
    while (text.size() < 160) text += static_cast<char>('0' + text.size() % 10);
    if (marker != 0) text.replace(marker - 1, 2, " #");
    std::array<std::uint8_t, 160> bytes{};
    for (std::size_t i = 0; i < 160; ++i) bytes[i] = static_cast<std::uint8_t>(text[i]);
    return bytes;
}

// Bytes `first` to `last` (1-based, inclusive) of that text.
std::string bytesOf(const std::array<std::uint8_t, 160>& text, std::size_t first,
                    std::size_t last) {
    return std::string(text.begin() + static_cast<std::ptrdiff_t>(first - 1),
                       text.begin() + static_cast<std::ptrdiff_t>(last));
}

TEST(ExtractUserNumberTextTest, CutsUpToFourBytesAfterTheMarkerAndNeverPastTheText) {
    struct Row {
        std::size_t marker;  // 1-based start of " #", 0 for none
        std::size_t first;   // the cut, 1-based inclusive; empty when first > last
        std::size_t last;
    };
    const std::vector<Row> rows = {
        {0, 2, 5},        // no marker: bytes 2 to 5, " Ill"
        {25, 27, 30},     // right after the prefix
        {155, 157, 160},  // the last full cut
        {156, 158, 160}, {157, 159, 160},
        {158, 160, 160}, {159, 161, 160},  // the marker fills the last two bytes: empty
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("marker at " + std::to_string(row.marker));
        const auto text = markedTextWithMarkerAt(row.marker);
        const std::string expected = row.first > row.last ? "" : bytesOf(text, row.first, row.last);
        const std::string cut = extractUserNumberText(text);
        EXPECT_EQ(cut, expected) << hex(cut);
    }
    EXPECT_EQ(extractUserNumberText(markedTextWithMarkerAt(0)), " Ill");
}

}  // namespace
}  // namespace vantelos::rules
