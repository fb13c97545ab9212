/*
 * Checks the rounding, floor and remainder functions against tables of values chosen at ties and
 * at the ends of ranges. Each rounding function has its table in a function of its own and a
 * checker that walks it, so the same rows can run twice: once in the default rounding mode and
 * once under each directed mode. Where a row can fail, failureCodeOf turns the raised RunFailure
 * into a code, and 0 means that the result is compared. The floor and remainder tables run in the
 * default mode only.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <vector>

#include "FailureCode.h"
#include "numbers/Numbers.h"

namespace vantelos::numbers {
namespace {

using testing::failureCodeOf;
using testing::kDirectedModes;
using testing::RoundingModeScope;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kFloatMax = std::numeric_limits<float>::max();

// ---------------------------------------------------------------------------
// roundToSingle

struct SingleRow {
    // Kept as a double because a point halfway between two singles needs one bit more than a
    // single has.
    double value;
    float expected;  // ignored when failure != 0
    int failure;
};

// A single has 23 bits after the point, so 0x1.000001p0, which is 1 + 2^-24, lies halfway between
// 1 and 0x1.000002p0 and goes to 1, whose last bit is even. 0x1.000003p0 is the next tie and goes
// up to 0x1.000004p0 for the same reason. Above 2^26 singles are 8 apart, which turns the position
// 102,693,718 into 102,693,720.
const std::vector<SingleRow>& singleRows() {
    static const std::vector<SingleRow> rows = {
        // Ties go to the even neighbour; just past the tie goes up.
        {0x1.000001p0, 1.0f, 0},
        {0x1.000003p0, 0x1.000004p0f, 0},
        {0x1.0000010000001p0, 0x1.000002p0f, 0},
        {-0x1.000001p0, -1.0f, 0},
        // The flag byte position m * 1567 + 373, stored once after the sum.
        {9999 * 1567.0 + 373.0, 15668806.0f, 0},
        {10707 * 1567.0 + 373.0, 16778242.0f, 0},
        {10708 * 1567.0 + 373.0, 16779808.0f, 0},  // exact 16,779,809 is a tie
        {65535 * 1567.0 + 373.0, 102693720.0f, 0},
        {2.5 * 1567.0 + 373.0, 4290.5f, 0},
        {3.5 * 1567.0 + 373.0, 5857.5f, 0},
        // The top of the range: the failure starts exactly halfway between
        // the largest single and 2^128.
        {3e38, 3e38f, 0},
        {static_cast<double>(kFloatMax), kFloatMax, 0},
        {0x1.fffffefffffffp127, kFloatMax, 0},
        {-0x1.fffffefffffffp127, -kFloatMax, 0},
        {0x1.ffffffp127, 0.0f, 6},
        {-0x1.ffffffp127, 0.0f, 6},
        {4e38, 0.0f, 6},
        {9e99, 0.0f, 6},
        {kInf, 0.0f, 6},
        {-kInf, 0.0f, 6},
        {kNaN, 0.0f, 6},
        // The bottom: subnormal results and zeros, never a failure.
        {0x1p-126, 0x1p-126f, 0},
        {0x1.fffffffp-127, 0x1p-126f, 0},  // rounds up out of the subnormals
        {0x1p-149, 0x1p-149f, 0},
        {0x1.8p-149, 0x1p-148f, 0},
        {0x1p-150, 0.0f, 0},  // tie between 0 and the smallest subnormal
        {0x1.0000000000001p-150, 0x1p-149f, 0},
        {1e-300, 0.0f, 0},
        {-1e-300, -0.0f, 0},
        {std::numeric_limits<double>::denorm_min(), 0.0f, 0},
        {0.0, 0.0f, 0},
        {-0.0, -0.0f, 0},
    };
    return rows;
}

void checkRoundToSingleTable() {
    for (const SingleRow& row : singleRows()) {
        // Hexadecimal output shows each bit of the value; in short decimal form a tie and its
        // neighbour would look the same.
        SCOPED_TRACE(::testing::Message() << std::hexfloat << "value " << row.value);
        float result = 0.0f;
        // When the call raises, the assignment never happens, so the result means something only
        // for rows with failure 0.
        EXPECT_EQ(failureCodeOf([&] { result = roundToSingle(row.value); }), row.failure);
        if (row.failure == 0) {
            // Bits, so that the sign of a zero counts too.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(result),
                      std::bit_cast<std::uint32_t>(row.expected))
                << std::hexfloat << result;
        }
    }
}

TEST(RoundToSingle, Table) { checkRoundToSingleTable(); }

// ---------------------------------------------------------------------------
// recordCountOf

struct RecordCountRow {
    // 64 bits wide, as the lengths passed to recordCountOf are, although the largest row still
    // fits in 32.
    std::int64_t length;
    float expected;
};

// The last row is the longest length the program accepts: 2147483647 / 163 is about 13174746.3,
// and singles of that size are 1 apart, so the fraction is lost.
const std::vector<RecordCountRow>& recordCountRows() {
    static const std::vector<RecordCountRow> rows = {
        {0, 0.0f},
        {162, 0x1.fcdbep-1f},  // 0.993865
        {163, 1.0f},
        {1000, 0x1.88a356p2f},  // 6.134969, nearest to 1000 / 163
        {1100, 0x1.afe6ep2f},   // 6.748466, nearest to 1100 / 163
        {1630, 10.0f},
        {21364898, 131073.0f},  // 131072.9939 rounds up at a spacing of 1/64
        {2147483647, 13174746.0f},
    };
    return rows;
}

void checkRecordCountTable() {
    for (const RecordCountRow& row : recordCountRows()) {
        SCOPED_TRACE(::testing::Message() << "length " << row.length);
        // An exact comparison is meant here: a count one step away from the nearest single is
        // wrong, so no tolerance is given.
        EXPECT_EQ(recordCountOf(row.length), row.expected);
    }
}

TEST(RecordCountOf, Table) { checkRecordCountTable(); }

// ---------------------------------------------------------------------------
// roundToWhole32 and roundToWhole16

template <class Whole>
struct WholeRow {
    // The input is a double for both widths; only the type of the result changes with Whole.
    double value;
    Whole expected;  // ignored when failure != 0
    int failure;
};

// The values next to 0.5 rule out rounding by adding a half and taking the floor:
// 0.49999999999999994 + 0.5 is 1.0 in double arithmetic, which would give 1 instead of 0. Ties go
// to the even whole number, so 2.5 gives 2 and 3.5 gives 4.
const std::vector<WholeRow<std::int32_t>>& whole32Rows() {
    static const std::vector<WholeRow<std::int32_t>> rows = {
        {2.5, 2, 0},
        {3.5, 4, 0},
        {-2.5, -2, 0},
        {-0.5, 0, 0},
        {1.5, 2, 0},
        {-1.5, -2, 0},
        {0.49999999999999994, 0, 0},  // the largest double below 0.5
        {-0.49999999999999994, 0, 0},
        {2.5000000000000004, 3, 0},
        {273.4, 273, 0},
        // Flag positions and record numbers from fractional reals.
        {4290.5, 4290, 0},
        {5857.5, 5858, 0},
        {static_cast<double>(0x1.c8a356p2f), 7, 0},  // 7.134969
        {static_cast<double>(0x1.efe6ep2f), 8, 0},   // 7.748466
        // The range is tested on the rounded value.
        {2147483520.0, 2147483520, 0},
        {2147483647.0, 2147483647, 0},
        {2147483647.4, 2147483647, 0},
        {2147483647.5, 0, 6},
        {2147483648.0, 0, 6},
        {-2147483648.0, -2147483647 - 1, 0},
        {-2147483648.5, -2147483647 - 1, 0},
        {-2147483648.5000005, 0, 6},
        {-2147483649.0, 0, 6},
        {1e300, 0, 6},
        {kInf, 0, 6},
        {-kInf, 0, 6},
        {kNaN, 0, 6},
    };
    return rows;
}

// Rounding comes before the range test, so the two ends differ: 32767.5 ties to 32768 and fails,
// while -32768.5 ties to -32768 and passes. 65535 fails as well; it is not wrapped to -1.
const std::vector<WholeRow<std::int16_t>>& whole16Rows() {
    static const std::vector<WholeRow<std::int16_t>> rows = {
        {2.5, 2, 0},
        {-0.5, 0, 0},
        {161.0, 161, 0},
        {32766.5, 32766, 0},
        {32767.0, 32767, 0},
        {32767.49999999999, 32767, 0},
        {32767.5, 0, 6},
        {32768.0, 0, 6},
        {-32768.0, -32768, 0},
        {-32768.5, -32768, 0},
        {-32768.50000000001, 0, 6},
        {-32769.0, 0, 6},
        {65535.0, 0, 6},
        {kInf, 0, 6},
        {kNaN, 0, 6},
    };
    return rows;
}

// Takes the rounding function as a parameter so that both widths share one checker; Whole is
// deduced from the rows and must be able to hold the function's result.
template <class Whole, class Round>
void checkWholeTable(const std::vector<WholeRow<Whole>>& rows, Round round) {
    for (const WholeRow<Whole>& row : rows) {
        // Seventeen significant digits tell any two doubles apart, so a failing 32767.49999999999
        // is not printed as 32767.5.
        SCOPED_TRACE(::testing::Message() << std::setprecision(17) << "value " << row.value);
        Whole result = 0;
        EXPECT_EQ(failureCodeOf([&] { result = round(row.value); }), row.failure);
        if (row.failure == 0) {
            EXPECT_EQ(result, row.expected);
        }
    }
}

TEST(RoundToWhole32, Table) { checkWholeTable(whole32Rows(), roundToWhole32); }

TEST(RoundToWhole16, Table) { checkWholeTable(whole16Rows(), roundToWhole16); }

// Every rounding of reals keeps to nearest-ties-to-even, whatever rounding
// mode the floating-point environment is left in.
TEST(RoundingMode, TablesHoldInEveryDirectedMode) {
    // A conversion that followed the current mode would break the tables here: rounding upward,
    // 2.5 would become 3 and 1 + 2^-24 would become 0x1.000002p0.
    for (const int mode : kDirectedModes) {
        SCOPED_TRACE(::testing::Message() << "rounding mode " << mode);
        // Lives for one pass of the loop, so the earlier mode is back before the next one is set
        // and after the last, and later tests are not affected.
        const RoundingModeScope scope(mode);
        checkWholeTable(whole32Rows(), roundToWhole32);
        checkWholeTable(whole16Rows(), roundToWhole16);
        checkRoundToSingleTable();
        checkRecordCountTable();
    }
}

// ---------------------------------------------------------------------------
// floorOf

TEST(FloorOf, Table) {
    struct Row {
        double value;
        double expected;
    };
    // Negative values tell a floor from a cut toward zero: -0.3 gives -1 and -4.5 gives -5. The
    // result stays a double, so 1e300 comes back unchanged instead of failing a range test.
    const Row rows[] = {
        {-0.3, -1.0},
        {273.4, 273.0},
        {-1.0, -1.0},
        {0.0, 0.0},
        {-4.5, -5.0},
        // The high recipient byte: the floor of m / 256.
        {300.0 / 256.0, 1.0},
        {static_cast<double>(255.9f) / 256.0, 0.0},
        {static_cast<double>(-0.3f) / 256.0, -1.0},
        {65535.0 / 256.0, 255.0},
        {1e300, 1e300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "value " << row.value);
        EXPECT_EQ(floorOf(row.value), row.expected);
    }
}

// ---------------------------------------------------------------------------
// remainderOf

TEST(RemainderOf, Table) {
    struct Row {
        std::int32_t dividend;
        std::int32_t divisor;
        std::int32_t expected;  // ignored when failure != 0
        int failure;
    };
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // The remainder takes the sign of the dividend, whatever the sign of the divisor: -257 by 256
    // is -1, not 255, and 7 by -3 is 1. The smallest value by -1 needs its own row because the
    // quotient, 2^31, does not fit 32 bits and the built-in operator is undefined there; 0 is
    // expected. A divisor of 0 raises code 11, even for a dividend of 0.
    const Row rows[] = {
        {300, 256, 44, 0},  {-5, 256, -5, 0},    {-256, 256, 0, 0}, {65535, 256, 255, 0},
        {-257, 256, -1, 0}, {kMax, 256, 255, 0}, {kMin, 256, 0, 0}, {kMin + 1, 256, -255, 0},
        {7, -3, 1, 0},      {-7, -3, -1, 0},     {kMin, -1, 0, 0},  {1, 0, 0, 11},
        {0, 0, 0, 11},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.dividend << " by " << row.divisor);
        std::int32_t result = 0;
        EXPECT_EQ(failureCodeOf([&] { result = remainderOf(row.dividend, row.divisor); }),
                  row.failure);
        if (row.failure == 0) {
            EXPECT_EQ(result, row.expected);
        }
    }
}

}  // namespace
}  // namespace vantelos::numbers
