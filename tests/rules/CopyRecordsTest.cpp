// The records that a run's copies go to: the first where the count rule
// puts it, each further one record on, in every shape of file, and in
// particular where the count is stored as a half.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "numbers/Numbers.h"
#include "rules/CopyRecords.h"
#include "support/CopyRecordRows.h"

namespace vantelos::rules {
namespace {

TEST(CopyRecordsTest, TheFirstCopyWhereTheCountPutsItTheRestOneRecordOnEach) {
    for (const testing::CopyRecordRow& row : testing::copyRecordRows()) {
        SCOPED_TRACE(std::to_string(row.wholeRecords) + " records and " +
                     std::to_string(row.partialBytes) + " bytes");
        const float count = numbers::recordCountOf(row.length());
        const double next = numbers::countUp(count);
        EXPECT_EQ(next - std::floor(next) == 0.5, row.halfRegime)
            << "the next free record " << next;
        CopyRecords copies(count);
        std::vector<std::int32_t> records;
        for (std::size_t i = 0; i < row.copies.size(); ++i) {
            records.push_back(copies.next());
            copies.advance();
        }
        EXPECT_EQ(records, row.copies);
    }
}

}  // namespace
}  // namespace vantelos::rules
