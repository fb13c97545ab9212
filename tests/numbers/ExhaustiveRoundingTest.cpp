// The record count of every short-message file length the program accepts,
// 0 to 2^31 - 1 bytes, against a count worked out in whole numbers alone:
// length / 163 rounded to the nearest double, that rounded to the nearest
// single, ties to even both times. Floating point that rounds twice on its
// own (the x87 unit's wider intermediates) or that fuses operations would
// show here; the reference uses no floating-point arithmetic, so it cannot
// share such a fault. The lengths are cut into slices, one test each, so
// that ctest spreads them over the machine.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "numbers/Numbers.h"

namespace vantelos::numbers {
namespace {

constexpr std::int64_t kLengths = std::int64_t{1} << 31;
constexpr int kSlices = 32;

// Shifts right by `drop` bits, rounding to nearest with ties to even;
// `sticky` says that bits below `value` were not all zero.
std::uint64_t roundedRight(std::uint64_t value, int drop, bool sticky) {
    const std::uint64_t kept = value >> drop;
    const std::uint64_t rest = value & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    const bool up = rest > half || (rest == half && (sticky || (kept & 1) != 0));
    return kept + (up ? 1 : 0);
}

// The count as the rules define it, by integer arithmetic only, for one
// length after another: within the lengths of one bit width the scaled
// length moves on by a fixed step, so its quotient and remainder by 163 do
// too, without a division per length.
class ReferenceCount {
public:
    explicit ReferenceCount(std::int64_t length) { start(static_cast<std::uint64_t>(length)); }

    float value() const {
        if (bytes_ == 0) return 0.0f;
        // quotient_ has 55 or 56 bits; 55 are kept, the rest and the
        // remainder decide the rounding.
        std::uint64_t kept = quotient_;
        bool sticky = remainder_ != 0;
        int scale = scale_;
        if (kept >> 55 != 0) {
            sticky = sticky || (kept & 1) != 0;
            kept >>= 1;
            --scale;
        }
        // The nearest double: 53 of the 55 bits. A carry out of them gives
        // 2^53, whose single is the same power of two.
        const std::uint64_t nearestDouble = roundedRight(kept, 2, sticky);
        // Its nearest single: 24 of its 53 (or 54, after the carry) bits,
        // the leading one included, so that a carry out of them moves the
        // exponent up. The count is at least 1/163, so the single is normal.
        const std::uint64_t significand = roundedRight(nearestDouble, 29, false);
        const int exponent = 2 + 29 - scale + 23;  // of the significand's leading bit
        const auto bits = static_cast<std::uint32_t>(exponent + 127 - 1) << 23;
        return std::bit_cast<float>(bits + static_cast<std::uint32_t>(significand));
    }

    void next() {
        ++bytes_;
        if (std::has_single_bit(bytes_)) {
            start(bytes_);
            return;
        }
        quotient_ += stepQuotient_;
        remainder_ += stepRemainder_;
        if (remainder_ >= 163) {
            remainder_ -= 163;
            ++quotient_;
        }
    }

private:
    // bytes in [2^a, 2^(a+1)): bytes * 2^(62 - a) / 163 has 55 or 56 bits.
    void start(std::uint64_t bytes) {
        bytes_ = bytes;
        // For 0 any scale does: the next length, 1, starts afresh.
        scale_ = bytes == 0 ? 62 : 62 - (std::bit_width(bytes) - 1);
        quotient_ = (bytes << scale_) / 163;
        remainder_ = (bytes << scale_) % 163;
        stepQuotient_ = (std::uint64_t{1} << scale_) / 163;
        stepRemainder_ = (std::uint64_t{1} << scale_) % 163;
    }

    std::uint64_t bytes_ = 0;
    int scale_ = 0;
    std::uint64_t quotient_ = 0;
    std::uint64_t remainder_ = 0;
    std::uint64_t stepQuotient_ = 0;
    std::uint64_t stepRemainder_ = 0;
};

float referenceCount(std::int64_t length) { return ReferenceCount(length).value(); }

class RecordCountOfEveryLength : public ::testing::TestWithParam<int> {};

TEST_P(RecordCountOfEveryLength, IsTheNearestSingleOfTheNearestDouble) {
    const int slice = GetParam();
    const std::int64_t first = kLengths / kSlices * slice;
    const std::int64_t end = first + kLengths / kSlices;
    int wrong = 0;
    ReferenceCount reference(first);
    for (std::int64_t length = first; length < end; ++length, reference.next()) {
        const float expected = reference.value();
        const float actual = recordCountOf(length);
        if (std::bit_cast<std::uint32_t>(actual) != std::bit_cast<std::uint32_t>(expected)) {
            ADD_FAILURE() << "length " << length << ": " << std::hexfloat << actual << ", expected "
                          << expected;
            if (++wrong == 10) return;
        }
    }
}

// The reference itself, against counts worked out by hand.
TEST(RecordCountReference, GivesTheKnownCounts) {
    EXPECT_EQ(referenceCount(162), 0x1.fcdbep-1f);
    EXPECT_EQ(referenceCount(163), 1.0f);
    EXPECT_EQ(referenceCount(1000), 0x1.88a356p2f);
    EXPECT_EQ(referenceCount(21'364'898), 131073.0f);
    EXPECT_EQ(referenceCount(2'147'483'647), 13174746.0f);
}

INSTANTIATE_TEST_SUITE_P(Slices, RecordCountOfEveryLength, ::testing::Range(0, kSlices),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Slice" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace vantelos::numbers
