#include "pass/Forwarding.h"

#include <algorithm>
#include <optional>
#include <string>

#include "failure/RunFailure.h"
#include "pass/Run.h"
#include "rules/Notice.h"

namespace vantelos::pass {

using files::ShortMessageRecord;
using namespace rules;

namespace {

// Keeps the interrupt keys from stopping a notice half-forwarded. It covers
// the notice's writes, flushes and undo steps, and ends before the echo: a
// console that blocks must not keep an interrupt waiting. Whatever arrived
// meanwhile takes effect as soon as the hold ends.
class InterruptHold {
public:
    explicit InterruptHold(platform::Signals& signals) : signals_(signals) {
        signals_.holdInterrupts();
    }
    ~InterruptHold() { end(); }
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

    void end() {
        if (!held_) return;
        held_ = false;
        signals_.releaseInterrupts();
    }

private:
    platform::Signals& signals_;
    bool held_ = true;
};

// Tries one step of an undo once. A refused step is noted for the report,
// which prints it after the failure that made the undo necessary; the undo
// goes on with its other steps either way.
template <typename Step>
bool attempt(Run& run, Step step) {
    try {
        step();
        return true;
    } catch (const RunFailure& failure) {
        run.undoFailures.push_back(failure.code());
        return false;
    }
}

// What a record write may change, kept so that the write can be undone: the
// file's length before it, and the bytes of the file below that length that
// the record covers.
struct Covered {
    std::uint64_t offset = 0;
    std::uint64_t lengthBefore = 0;
    std::string bytes;
};

// How many bytes below the old end a record at the offset covers.
std::size_t coveredCount(const Covered& covered) {
    if (covered.offset >= covered.lengthBefore) return 0;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(covered.lengthBefore - covered.offset, ShortMessageRecord::width));
}

// What of a record write may have reached the file.
enum class Stored {
    nothing,  // refused before a byte moved (see files::failedWriteMayHaveStored)
    anyPart,  // failed otherwise: any part of it, whatever count it reported
    whole,
};

// The undo of a record write, and the only one: the file is cut back to its
// old length where the write may have grown it, then the bytes below that
// length that the record covered are written back. When it does both, the
// file is flushed between them: a power cut must not keep the write-back
// without the cut-back, which would leave a mixed record past the old end.
// For the same reason nothing is written back where the cut-back, or that
// flush, was refused: the record written stays, whole or in part, past the
// bytes it covered. An undo that cut the file or wrote to it ends with one
// flush, so that what it undid stays undone after a power cut. Each step is
// tried once; tells whether every step succeeded.
//
// Where the write may have grown the file, its length is taken unless the
// write was stored whole. Even a write that stored nothing may have grown
// the file (a file system may extend it, then refuse the write): it is cut
// back when it is longer, and nothing of it is written back. A write that
// may have stored any part is cut back as well when the length cannot be
// taken. Once another program has been seen changing the file, nothing is
// cut back: that could cut away what it wrote.
bool undoRecordWrite(Run& run, const Covered& covered, Stored stored) {
    files::ShortMessageFile& messages = run.shortMessages;
    bool undone = true;
    bool cutTried = false;
    bool cutStands = true;  // no cut-back was needed, or it was made
    if (covered.offset + ShortMessageRecord::width > covered.lengthBefore) {
        bool longer = true;
        if (stored != Stored::whole) {
            std::uint64_t length = 0;
            const bool known = attempt(
                run, [&] { length = static_cast<std::uint64_t>(messages.lengthInBytes()); });
            undone = known;
            longer = known ? length > covered.lengthBefore : stored == Stored::anyPart;
        }
        if (longer && messages.anotherWriterSeen()) {
            undone = false;
            cutStands = false;
        } else if (longer) {
            cutTried = true;
            cutStands = attempt(run, [&] { messages.cutBack(covered.lengthBefore); });
            undone = cutStands && undone;
        }
    }
    bool unflushed = cutTried;
    if (stored != Stored::nothing && !covered.bytes.empty() && cutStands) {
        if (cutTried && !attempt(run, [&] { messages.flush(); })) return false;
        undone =
            attempt(run, [&] { messages.writeBytes(covered.offset, covered.bytes); }) && undone;
        unflushed = true;
    }
    if (unflushed) undone = attempt(run, [&] { messages.flush(); }) && undone;
    return undone;
}

// What of a failed record write may have been stored, as the file tells it.
Stored storedByFailedWrite(const files::ShortMessageFile& messages) {
    return messages.lastWriteMayHaveStored() ? Stored::anyPart : Stored::nothing;
}

std::string bytesOf(const ShortMessageRecord& record, std::size_t count) {
    return {reinterpret_cast<const char*>(record.bytes().data()), count};
}

// Writes the copy at the next free record. When it fails, what of it may
// have been stored is undone before the failure goes on.
//
// The file must still be as long as this run left it: another program's
// change (a node's message, a cut) fails the copy with 70 before anything
// is read or written for it. A copy at the end of the file goes as an
// append, so that a message that a node appends right after that check is
// not overwritten; had one come in, the length afterwards tells, and the
// copy stays where it went (its notice waits, and the next run forwards it
// a second time): the undo cuts nothing back once another program wrote,
// as that could cut its message.
Covered appendCopy(Run& run, const ShortMessageRecord& copy) {
    files::ShortMessageFile& messages = run.shortMessages;
    const std::int32_t copyAt = run.copies.next();
    Covered covered;
    covered.offset = files::ShortMessageFile::writableOffsetOf(copyAt);
    messages.checkNoOtherWriter();
    covered.lengthBefore = messages.knownLength();
    // Over a short partial record at the end, the copy replaces bytes that
    // an undo must put back.
    if (const std::size_t count = coveredCount(covered); count > 0) {
        covered.bytes = messages.readBytes(covered.offset, count);
    }
    const bool atEnd = covered.offset == covered.lengthBefore;
    bool written = false;
    try {
        if (atEnd) {
            messages.appendRecord(copyAt, copy);
        } else {
            messages.writeRecord(copyAt, copy);
        }
        written = true;
        if (atEnd) messages.checkNoOtherWriter();
    } catch (const RunFailure&) {
        undoRecordWrite(run, covered, written ? Stored::whole : storedByFailedWrite(messages));
        throw;
    }
    return covered;
}

// Where a failed mark left record k.
enum class MarkLeft {
    asRead,         // the write stored nothing
    putBack,        // the notice was written back as read, and flushed
    perhapsMarked,  // the put-back or its flush was refused, or it stored only part
};

struct FailedMark {
    RunFailure failure;
    MarkLeft left;
};

// Writes record k with the handled mark. When the write fails after it may
// have stored part of the mark, the notice is put back as it was read, and
// flushed; what failed, and how record k was left, is returned for the
// caller to go on.
std::optional<FailedMark> writeMark(Run& run, std::int32_t k, const ShortMessageRecord& asRead,
                                    const ShortMessageRecord& marked) {
    files::ShortMessageFile& messages = run.shortMessages;
    Covered covered;
    covered.offset = files::ShortMessageFile::offsetOf(k);
    covered.lengthBefore = messages.knownLength();
    covered.bytes = bytesOf(asRead, coveredCount(covered));
    try {
        messages.writeRecord(k, marked);
        return std::nullopt;
    } catch (const RunFailure& failure) {
        if (storedByFailedWrite(messages) == Stored::nothing) {
            return FailedMark{failure, MarkLeft::asRead};
        }
        const bool putBack = undoRecordWrite(run, covered, Stored::anyPart);
        return FailedMark{failure, putBack ? MarkLeft::putBack : MarkLeft::perhapsMarked};
    }
}

}  // namespace

void forwardIfNotice(std::int32_t k, const ShortMessageRecord& asRead, Run& run) {
    if (!isIllegalLogonNotice(asRead)) return;
    InterruptHold hold(run.signals);
    files::ShortMessageFile& messages = run.shortMessages;

    // Everything that the notice needs is worked out before anything is
    // written.
    ShortMessageRecord marked = asRead;
    markNotice(marked);
    const std::string userNumberText = extractUserNumberText(marked.text());
    const auto echo = [&] {
        hold.end();
        printLine(run, userNumberText);
    };
    std::array<std::uint8_t, 2> recipient{};
    try {
        recipient = copyRecipient(userNumberText);
    } catch (const RunFailure&) {
        // A bad user number leaves the notice marked: it must not stop every
        // later run. A mark that could not be stored has nothing to echo.
        if (const std::optional<FailedMark> failed = writeMark(run, k, asRead, marked)) {
            throw failed->failure;
        }
        echo();
        throw;
    }
    ShortMessageRecord copy = marked;
    files::assignField(copy.recipient(), asText(recipient));

    // The copy and the flag reach the disk before the notice is marked: a
    // run that stops anywhere in between leaves the notice waiting, and the
    // worst that the next run can do is forward it a second time.
    Covered stored;
    try {
        stored = appendCopy(run, copy);
    } catch (...) {
        echo();
        throw;
    }
    try {
        // The flag goes to the user that the copy is addressed to.
        const bool flagWritten = run.users.setNoticeWaitingBit(userNumberOf(recipient));
        messages.flush();
        if (flagWritten) run.users.flush();
    } catch (...) {
        undoRecordWrite(run, stored, Stored::whole);
        echo();
        throw;
    }
    if (const std::optional<FailedMark> failed = writeMark(run, k, asRead, marked)) {
        // The copy is undone only where record k holds the notice as read
        // for certain: the mark stored nothing, or its put-back is on stable
        // storage. Anywhere else record k may still hold the mark, and the
        // copy must stay: the notice then counts as forwarded. The flag
        // stays set either way; it only says that a message may be waiting.
        if (failed->left != MarkLeft::perhapsMarked) undoRecordWrite(run, stored, Stored::whole);
        throw failed->failure;
    }
    echo();
    run.copies.advance();
}

}  // namespace vantelos::pass
