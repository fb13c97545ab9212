/*
 * Predicts a run without writing: visit() sorts a record into waiting notice, handled notice, copy
 * or nothing, and takes a waiting one through the run's steps in order. The first failure sets
 * stopped_, and later waiting notices then only wait. The copy-record counter, the referenced flag
 * bytes and the summary carry over between calls, so the flag bytes must be stored first and the
 * records visited once, in pass order.
 */
#include "show/Forecast.h"

#include <array>

#include "failure/RunFailure.h"
#include "files/UserFile.h"
#include "rules/ConsoleLine.h"
#include "rules/Notice.h"
#include "rules/RecordIndex.h"

namespace vantelos::show {

using files::ShortMessageRecord;
using files::UserFile;

namespace {

// Counts upwards from user 0 and stops at the first flag byte beyond the file; a position equal to
// the length still counts. The bound is tested first because user 65536 would wrap to 0 in the
// 16-bit cast.
std::size_t usersWithFlagIn(std::uint64_t length) {
    std::size_t users = 0;
    while (users < UserFlags::addressableUsers &&
           static_cast<std::uint64_t>(
               UserFile::flagBytePosition(static_cast<std::uint16_t>(users))) <= length) {
        ++users;
    }
    return users;
}

}  // namespace

// setBy_ takes its size from flags_, so flags_ must stay declared before it.
UserFlags::UserFlags(std::uint64_t userFileLength)
    : flags_(usersWithFlagIn(userFileLength)), setBy_(flags_.size(), 0) {}

bool UserFlags::noticeWaiting(std::size_t user) const {
    return user < flags_.size() && (flags_[user] & UserFile::noticeWaitingBit) != 0;
}

// The end is tested first because noticeWaiting() also answers false for a user past it. Only the
// call that turns the bit on is recorded, so a later copy to the same user still finds the first
// record in setBy().
Flag UserFlags::setNoticeWaitingBit(std::uint16_t user, std::int32_t record) {
    if (user >= flags_.size()) return Flag::pastEnd;
    if (noticeWaiting(user)) return Flag::alreadySet;
    flags_[user] = static_cast<std::uint8_t>(flags_[user] | UserFile::noticeWaitingBit);
    setBy_[user] = record;
    return Flag::set;
}

// A refusal before the pass uses up the run's single stop: summary_.stop is then 1 with no notice
// behind it, and waiting notices can only get the outcome wait.
RunForecast::RunForecast(float recordCount, int refusedCode, UserFlags& flags, WriteRefusals writes)
    : copies_(recordCount), stopped_(refusedCode != 0), writes_(writes), flags_(flags) {
    if (stopped_) summary_.stop = 1;
}

std::optional<Notice> RunForecast::visit(std::int32_t k, const ShortMessageRecord& record) {
    Notice notice;
    notice.record = k;
    if (rules::isIllegalLogonNotice(record)) {
        notice.kind = Kind::waiting;
        ++summary_.waiting;
        forecastWaiting(notice, record);
        return notice;
    }
    if (!rules::isMarkedNotice(record)) return std::nullopt;
    notice.copyTo = rules::userNumberOf(record.recipient());
    // A copy to user 1 looks exactly like a handled notice.
    if (notice.copyTo == 1) {
        notice.kind = Kind::handled;
        ++summary_.handled;
    } else {
        notice.kind = Kind::copy;
        ++summary_.copies;
    }
    return notice;
}

void RunForecast::forecastWaiting(Notice& notice, const ShortMessageRecord& record) {
    // The run cuts the number from the marked text.
    ShortMessageRecord marked = record;
    rules::markNotice(marked);
    const std::string userNumberText = rules::extractUserNumberText(marked.text());
    notice.echo = rules::consoleLine(userNumberText, false);
    // Drops the two bytes of the line end that consoleLine() added.
    notice.echo.resize(notice.echo.size() - 2);

    if (stopped_) {
        notice.outcome = Outcome::wait;
        ++summary_.wait;
        return;
    }
    // Each step in the run's order; the first that fails is where it stops.
    std::array<std::uint8_t, 2> recipient{};
    try {
        recipient = rules::copyRecipient(userNumberText);
    } catch (const RunFailure& failure) {
        // A bad number's notice is marked first: a mark that cannot be
        // written is where the run stops instead, with nothing echoed.
        if (writes_.messages != 0) {
            stop(notice, writes_.messages, StopAt::mark);
        } else {
            stop(notice, failure.code(), StopAt::userNumber);
        }
        return;
    }
    // The number is only looked at here; advance() takes it once the checks below have passed.
    const std::int32_t copyRecord = copies_.next();
    try {
        files::ShortMessageFile::writableOffsetOf(copyRecord);
    } catch (const RunFailure& failure) {
        stop(notice, failure.code(), StopAt::fileSize);
        return;
    }
    if (writes_.messages != 0) {
        stop(notice, writes_.messages, StopAt::copy);
        return;
    }
    const std::uint16_t user = rules::userNumberOf(recipient);
    // The run writes the flag byte wherever the file holds it, set or not.
    if (writes_.users != 0 && user < flags_.present()) {
        notice.copyTo = user;
        stop(notice, writes_.users, StopAt::flag);
        return;
    }
    copies_.advance();
    notice.outcome = Outcome::forward;
    notice.copyTo = user;
    notice.copyRecord = copyRecord;
    notice.flag = flags_.setNoticeWaitingBit(notice.copyTo, notice.record);
    if (notice.flag == Flag::alreadySet) notice.flagSetBy = flags_.setBy(notice.copyTo);
    ++summary_.forward;
}

void RunForecast::stop(Notice& notice, int code, StopAt at) {
    stopped_ = true;
    notice.outcome = Outcome::stop;
    notice.code = code;
    notice.stopAt = at;
    ++summary_.stop;
}

// Runs the pass's own loop with a float index instead of converting recordCount, so that the
// result follows the loop's float arithmetic and end test.
std::int32_t passRecordsOf(float recordCount) {
    std::int32_t visited = 0;
    float index = 0;
    rules::forEachRecordIndex(index, recordCount, [&visited](float) { ++visited; });
    return visited;
}

}  // namespace vantelos::show
