#pragma once

// What the next run of vantelos will do with a board, worked out record by
// record with the run's own rules, without writing anything.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/ShortMessageFile.h"
#include "rules/CopyRecords.h"

namespace vantelos::show {

enum class Kind { waiting, handled, copy };
enum class Outcome { forward, stop, wait };
enum class Flag { set, alreadySet, pastEnd };
// Where a notice stops the run: its user number, the file-size limit, or
// the first write that the run cannot make (the copy, the flag, or the
// mark of a notice whose number is bad).
enum class StopAt { userNumber, fileSize, copy, flag, mark };

// The codes that the run's writes to each file meet, 0 where it can write
// the file.
struct WriteRefusals {
    int messages = 0;
    int users = 0;
};

// The flag bytes of the users that a notice can name (0 to 65535), as the
// run will find them, and how the run's own flag writes change them.
class UserFlags {
public:
    static constexpr std::size_t addressableUsers = 65536;

    explicit UserFlags(std::uint64_t userFileLength);

    // How many users have their flag byte inside the file; a partial last
    // record that holds the flag byte counts.
    std::size_t present() const { return flags_.size(); }
    void store(std::size_t user, std::uint8_t flagByte) { flags_[user] = flagByte; }
    bool noticeWaiting(std::size_t user) const;

    // The run's flag write for a copy to this user, made for the notice at
    // `record`.
    Flag setNoticeWaitingBit(std::uint16_t user, std::int32_t record);
    // The record whose copy set this user's bit in the run, or 0 when the run
    // has not set it.
    std::int32_t setBy(std::size_t user) const { return user < setBy_.size() ? setBy_[user] : 0; }

private:
    std::vector<std::uint8_t> flags_;
    std::vector<std::int32_t> setBy_;
};

struct Notice {
    std::int32_t record = 0;
    Kind kind = Kind::handled;
    // Waiting notices: the bytes that the run echoes when its output is
    // redirected, without the line end, and what the run does.
    std::string echo;
    Outcome outcome = Outcome::wait;
    int code = 0;  // stop
    StopAt stopAt = StopAt::userNumber;
    // Forwarded notices and copies: the addressee of the copy; a stop at the
    // flag: the user whose flag it is.
    std::uint16_t copyTo = 0;
    std::int32_t copyRecord = 0;  // forward
    Flag flag = Flag::set;        // forward
    // Forwarded notices whose flag is already set: the earlier notice of the
    // same run that set it, or 0 when it was set before the run.
    std::int32_t flagSetBy = 0;
};

struct Summary {
    std::uint64_t waiting = 0;
    std::uint64_t forward = 0;
    std::uint64_t stop = 0;
    std::uint64_t wait = 0;
    std::uint64_t handled = 0;
    std::uint64_t copies = 0;
};

// Fed the records of the pass in order, as the pass reads them; keeps only
// the run's counters, never the notices.
class RunForecast {
public:
    // `refusedCode` is the failure that stops the run before the pass, or 0;
    // it counts as the run's stop.
    RunForecast(float recordCount, int refusedCode, UserFlags& flags, WriteRefusals writes = {});

    // Record k: the notice, handled notice or copy that it is, if any.
    std::optional<Notice> visit(std::int32_t k, const files::ShortMessageRecord& record);

    const Summary& summary() const { return summary_; }

private:
    void forecastWaiting(Notice& notice, const files::ShortMessageRecord& record);

    void stop(Notice& notice, int code, StopAt at);

    rules::CopyRecords copies_;
    bool stopped_;
    WriteRefusals writes_;
    UserFlags& flags_;
    Summary summary_;
};

// The number of records that the pass visits for a record count, by the
// pass's own counter.
std::int32_t passRecordsOf(float recordCount);

}  // namespace vantelos::show
