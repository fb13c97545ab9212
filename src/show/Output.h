#pragma once

// What vantelos-show has found out about a board, and the interface of its
// two output forms, the table and the JSON document.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "files/UserFile.h"
#include "show/Forecast.h"

namespace vantelos::show {

// How the short-message file stands under its name.
enum class MessageFileState {
    opened,
    missing,       // nothing under the name: the run makes it, where it can
    leadsNowhere,  // a symbolic link to nothing, which the run can neither open nor make
    notPlainFile,
    notOpened,  // refused otherwise, for a reason that the run's open meets too
};

struct MessageFileFacts {
    std::string name;
    MessageFileState state = MessageFileState::missing;
    // Why the file could not be opened, or made where it is missing: the
    // system's error number, 0 for none.
    int systemError = 0;
    std::uint64_t bytes = 0;
    std::uint64_t records = 0;
    std::uint64_t partialBytes = 0;
    std::int32_t passRecords = 0;
};

struct BoardFacts {
    std::string board;
    MessageFileFacts messages;
    std::string userFileName;
    std::uint64_t userFileBytes = 0;
    const UserFlags* flags = nullptr;
    // The failure that stops the run before its pass: at the short-message
    // file's open, or its count; 0 for none.
    int refusedCode = 0;
};

inline std::uint64_t userCount(const BoardFacts& facts) {
    return facts.userFileBytes / static_cast<std::uint64_t>(files::UserFile::recordWidth);
}

// The bytes of a user record cut short at the end of the file.
inline std::uint64_t userPartialBytes(const BoardFacts& facts) {
    return facts.userFileBytes % static_cast<std::uint64_t>(files::UserFile::recordWidth);
}

// Whether that partial record reaches its flag byte, which the run then
// sets like a whole record's.
inline bool userPartialHoldsFlag(const BoardFacts& facts) {
    return userPartialBytes(facts) > static_cast<std::uint64_t>(files::UserFile::flagByteInRecord);
}

// The names of the forecast's values, in the order of the enumerators; the
// JSON keys use them, and the table the kinds.
inline constexpr std::string_view kindNames[] = {"waiting", "handled", "copy"};
inline constexpr std::string_view outcomeNames[] = {"forward", "stop", "wait"};
inline constexpr std::string_view flagNames[] = {"set", "already-set", "past-end"};

template <typename Enum, std::size_t count>
std::string_view nameOf(Enum value, const std::string_view (&names)[count]) {
    return names[static_cast<std::size_t>(value)];
}

// Whether the run ends in a report: the forecast counts every stop it
// foresees, one before the pass included.
inline bool runEndsInReport(const Summary& summary) { return summary.stop != 0; }

// The whole board, or only the summary line, for scripts (--check).
enum class Form { whole, summaryOnly };

// Told the board's facts, then each notice in pass order, then the summary.
class Output {
public:
    virtual ~Output() = default;
    // An output that lays its notices out by all of them (the table sizes a
    // column to its widest entry) is shown each of them by `measure` first,
    // from a forecast of its own.
    virtual bool measuresFirst() const { return false; }
    virtual void measure(const Notice&) {}
    virtual void begin(const BoardFacts& facts) = 0;
    virtual void notice(const Notice& notice) = 0;
    virtual void end(const Summary& summary) = 0;
};

// An output of the summary alone (Form::summaryOnly): it keeps the refusal
// before the pass, passes over the notices, and writes both at the end.
class SummaryOnly final : public Output {
public:
    using Writer = void (*)(std::ostream& out, int refusedCode, const Summary& summary);
    SummaryOnly(std::ostream& out, Writer write) : out_(out), write_(write) {}
    void begin(const BoardFacts& facts) override { refusedCode_ = facts.refusedCode; }
    void notice(const Notice&) override {}
    void end(const Summary& summary) override { write_(out_, refusedCode_, summary); }

private:
    std::ostream& out_;
    Writer write_;
    int refusedCode_ = 0;
};

}  // namespace vantelos::show
