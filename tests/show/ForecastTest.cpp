// The forecast of a run: outcomes by user-number text, the run's counters,
// the flags as the run's own writes change them, and the pass's record count.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/ShortMessageFile.h"
#include "numbers/Numbers.h"
#include "show/Forecast.h"
#include "support/Board.h"
#include "support/CopyRecordRows.h"

namespace vantelos::show {
namespace {

files::ShortMessageRecord recordOf(const std::string& bytes) {
    files::ShortMessageRecord record;
    std::copy(bytes.begin(), bytes.end(), record.bytes().begin());
    return record;
}

files::ShortMessageRecord notice(std::string_view rest) {
    return recordOf(testing::noticeRecord(rest));
}

std::string marked() { return "!" + std::string(testing::noticePrefix.substr(1)); }

TEST(RunForecast, OutcomeOfEachUserNumberText) {
    struct Case {
        std::string rest;
        Outcome outcome;
        int code;
        std::uint16_t copyTo;
        const char* echo;
    };
    const Case cases[] = {
        {" User #7   x", Outcome::forward, 0, 7, "7   "},
        {" User #300 ", Outcome::forward, 0, 300, "300 "},
        {" User #9999", Outcome::forward, 0, 9999, "9999"},
        {" User #2.5 ", Outcome::forward, 0, 2, "2.5 "},
        {" no marker", Outcome::forward, 0, 0, " Ill"},
        {" User #-5 x", Outcome::stop, 5, 0, "-5 x"},
        {" User #1E5 ", Outcome::stop, 5, 0, "1E5 "},
        {" User #1E7 ", Outcome::stop, 6, 0, "1E7 "},
        {" User #9E99", Outcome::stop, 6, 0, "9E99"},
        {" User #%   ", Outcome::stop, 13, 0, "%   "},
        {std::string(" User #4\r\0x", 11), Outcome::forward, 0, 4, "4\r\nx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest);
        UserFlags flags(0);
        RunForecast forecast(10, 0, flags);
        const auto seen = forecast.visit(3, notice(c.rest));
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->kind, Kind::waiting);
        EXPECT_EQ(seen->outcome, c.outcome);
        EXPECT_EQ(seen->code, c.code);
        if (c.outcome == Outcome::forward) {
            EXPECT_EQ(seen->copyTo, c.copyTo);
            EXPECT_EQ(seen->copyRecord, 11);
            EXPECT_EQ(seen->flag, Flag::pastEnd);
        }
        EXPECT_EQ(seen->echo, c.echo);
    }
}

TEST(RunForecast, CopiesGoToConsecutiveRecordsAndEverythingAfterAStopWaits) {
    UserFlags flags(0);
    // 10.6 records: the first copy goes where the run puts it, at 12.
    RunForecast forecast(numbers::recordCountOf(10 * 163 + 100), 0, flags);
    EXPECT_EQ(forecast.visit(1, notice(" #7   "))->copyRecord, 12);
    EXPECT_FALSE(forecast.visit(2, recordOf(testing::messageRecord(5, "hello"))));
    EXPECT_EQ(forecast.visit(3, notice(" #8   "))->copyRecord, 13);
    EXPECT_EQ(forecast.visit(4, notice(" #-1  "))->outcome, Outcome::stop);
    EXPECT_EQ(forecast.visit(5, notice(" #9   "))->outcome, Outcome::wait);
    const Summary& s = forecast.summary();
    EXPECT_EQ(s.waiting, 4u);
    EXPECT_EQ(s.forward, 2u);
    EXPECT_EQ(s.stop, 1u);
    EXPECT_EQ(s.wait, 1u);
}

// The forecast puts the copies where the run does, by the run's own rule:
// the first where the count puts it, each further one record on.
TEST(RunForecast, PredictsEachCopysRecordInEveryShapeOfFile) {
    for (const testing::CopyRecordRow& row : testing::copyRecordRows()) {
        SCOPED_TRACE(std::to_string(row.wholeRecords) + " records and " +
                     std::to_string(row.partialBytes) + " bytes");
        UserFlags flags(0);
        RunForecast forecast(numbers::recordCountOf(row.length()), 0, flags);
        std::vector<std::int32_t> records;
        for (std::size_t i = 0; i < row.copies.size(); ++i) {
            const auto seen = forecast.visit(static_cast<std::int32_t>(i) + 1,
                                             notice(" #" + std::to_string(i + 2)));
            ASSERT_TRUE(seen);
            EXPECT_EQ(seen->outcome, Outcome::forward);
            records.push_back(seen->copyRecord);
        }
        EXPECT_EQ(records, row.copies);
    }
}

// "Already set" tells a flag set before the run from one that an earlier
// notice of the same run set.
TEST(RunForecast, AFlagAlreadySetNamesTheNoticeThatSetIt) {
    UserFlags flags(10 * 1567);
    flags.store(4, 4);
    RunForecast forecast(5, 0, flags);
    const auto before = forecast.visit(1, notice(" #4   "));
    EXPECT_EQ(before->flag, Flag::alreadySet);
    EXPECT_EQ(before->flagSetBy, 0);
    EXPECT_EQ(forecast.visit(2, notice(" #7   "))->flag, Flag::set);
    const auto again = forecast.visit(3, notice(" #7   "));
    EXPECT_EQ(again->flag, Flag::alreadySet);
    EXPECT_EQ(again->flagSetBy, 2);
    EXPECT_EQ(forecast.visit(4, notice(" #7   "))->flagSetBy, 2);
}

TEST(RunForecast, ARefusedFileIsTheRunsStopAndLeavesEveryNoticeWaiting) {
    UserFlags flags(0);
    RunForecast forecast(3, 63, flags);
    EXPECT_EQ(forecast.summary().stop, 1u);
    EXPECT_EQ(forecast.visit(1, notice(" #7   "))->outcome, Outcome::wait);
    EXPECT_EQ(forecast.visit(2, notice(" #-5  "))->outcome, Outcome::wait);
    EXPECT_EQ(forecast.summary().stop, 1u);
}

// A file that the run cannot write stops it at the first write it would
// make there: the copy, the flag where the user file holds it (set or not),
// or the mark of a notice whose number is bad. The file-size limit comes
// before any write.
TEST(RunForecast, TheFirstWriteThatTheRunCannotMakeIsItsStop) {
    struct Case {
        const char* what;
        WriteRefusals writes;
        float recordCount;
        std::vector<std::string> notices;
        std::int32_t record;  // of the stop
        int code;
        StopAt at;
    };
    const Case cases[] = {
        {"the copy", {70, 0}, 5, {" #7   ", " #8   "}, 1, 70, StopAt::copy},
        {"a bad number's mark", {75, 0}, 5, {" #-5  ", " #7   "}, 1, 75, StopAt::mark},
        {"the flag", {0, 75}, 5, {" #7   "}, 1, 75, StopAt::flag},
        {"a flag that is set already", {0, 70}, 5, {" #4   "}, 1, 70, StopAt::flag},
        {"no flag past the end of the user file",
         {0, 75},
         5,
         {" #999 ", " #7   "},
         2,
         75,
         StopAt::flag},
        {"a bad number where the user file alone is refused",
         {0, 75},
         5,
         {" #-5  "},
         1,
         5,
         StopAt::userNumber},
        {"the file-size limit before the copy",
         {70, 0},
         13'174'746,
         {" #7   "},
         1,
         61,
         StopAt::fileSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserFlags flags(10 * 1567);
        flags.store(4, 4);
        RunForecast forecast(c.recordCount, 0, flags, c.writes);
        std::int32_t k = 0;
        std::optional<Notice> stopped;
        for (const std::string& rest : c.notices) {
            const auto seen = forecast.visit(++k, notice(rest));
            if (seen->outcome == Outcome::stop) stopped = seen;
            if (k < c.record) {
                EXPECT_EQ(seen->outcome, Outcome::forward);
            }
        }
        ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->record, c.record);
        EXPECT_EQ(stopped->code, c.code);
        EXPECT_EQ(stopped->stopAt, c.at);
        EXPECT_EQ(forecast.summary().stop, 1u);
    }
}

TEST(RunForecast, ACopyPastTheLongestFileStopsWithDiskFull) {
    UserFlags flags(0);
    // The last record that fits ends at byte 13,174,746 * 163, just under 2^31 - 1.
    RunForecast forecast(13'174'745, 0, flags);
    EXPECT_EQ(forecast.visit(1, notice(" #7   "))->copyRecord, 13'174'746);
    const auto refused = forecast.visit(2, notice(" #7   "));
    EXPECT_EQ(refused->outcome, Outcome::stop);
    EXPECT_EQ(refused->code, 61);
}

TEST(RunForecast, TellsHandledNoticesFromCopies) {
    UserFlags flags(0);
    RunForecast forecast(5, 0, flags);
    const auto handled = forecast.visit(1, recordOf(testing::messageRecord(1, marked() + " #7")));
    EXPECT_EQ(handled->kind, Kind::handled);
    const auto copy = forecast.visit(2, recordOf(testing::messageRecord(300, marked() + " #300")));
    EXPECT_EQ(copy->kind, Kind::copy);
    EXPECT_EQ(copy->copyTo, 300);
    // A marked prefix in another case, or a notice to user 257, is neither.
    EXPECT_FALSE(forecast.visit(3, recordOf(testing::messageRecord(1, "!Illegal logon attempt!"))));
    EXPECT_FALSE(
        forecast.visit(4, recordOf(testing::messageRecord(257, "* Illegal logon attempt! #3"))));
    EXPECT_EQ(forecast.summary().handled, 1u);
    EXPECT_EQ(forecast.summary().copies, 1u);
}

TEST(UserFlags, TheFlagBytesPositionDecidesAndTheRunsOwnWritesCount) {
    // Two whole users and the part of a third that just holds its flag byte.
    UserFlags flags(2 * 1567 + 373);
    EXPECT_EQ(flags.present(), 3u);
    EXPECT_EQ(UserFlags(2 * 1567 + 372).present(), 2u);
    flags.store(1, 4);
    EXPECT_TRUE(flags.noticeWaiting(1));
    EXPECT_EQ(flags.setNoticeWaitingBit(1, 5), Flag::alreadySet);
    EXPECT_EQ(flags.setBy(1), 0);
    EXPECT_EQ(flags.setNoticeWaitingBit(2, 6), Flag::set);
    EXPECT_EQ(flags.setNoticeWaitingBit(2, 7), Flag::alreadySet);
    EXPECT_EQ(flags.setBy(2), 6);
    EXPECT_EQ(flags.setNoticeWaitingBit(3, 8), Flag::pastEnd);
    EXPECT_EQ(UserFlags(std::uint64_t{1} << 40).present(), UserFlags::addressableUsers);
}

TEST(PassRecords, FollowTheRunsCountRule) {
    struct Case {
        std::int64_t bytes;
        std::int32_t visited;
    };
    const Case cases[] = {
        {0, 0},
        {162, 0},
        {163, 1},
        {10 * 163 + 100, 10},
        // Where the count is stored single it can round up to the next
        // whole record, and the pass then visits the partial one too.
        {10'000'000LL * 163 + 90, 10'000'001},
        {10'000'000LL * 163 + 70, 10'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(passRecordsOf(numbers::recordCountOf(c.bytes)), c.visited);
    }
}

}  // namespace
}  // namespace vantelos::show
