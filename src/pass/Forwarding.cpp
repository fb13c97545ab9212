#include "pass/Forwarding.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "failure/RunFailure.h"
#include "pass/Run.h"
#include "rules/Notice.h"

namespace vantelos::pass {

using files::ShortMessageRecord;
using namespace rules;

namespace {

// Keeps the interrupt keys from stopping a notice half-forwarded. It covers
// a batch's writes, flushes and undo steps (or a bad number's mark), and
// ends before the echoes: a console that blocks must not keep an interrupt
// waiting. Whatever arrived meanwhile takes effect as soon as the hold ends.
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

// A notice of a batch: as read, as it is marked, the text it is echoed
// with, and its addressee; once its copy is made, where that went.
struct WaitingNotice {
    std::int32_t k = 0;
    ShortMessageRecord asRead;
    ShortMessageRecord marked;
    std::string userNumberText;
    std::array<std::uint8_t, 2> recipient{};
    Covered copied;
    bool flagWritten = false;
};

namespace {

using Notice = WaitingNotice;

// Phase 1 for one notice: its copy at the next free record, then its flag,
// which goes to the user that the copy is addressed to. A flag that fails
// has the copy undone.
void copyAndFlag(Run& run, Notice& notice) {
    ShortMessageRecord copy = notice.marked;
    files::assignField(copy.recipient(), asText(notice.recipient));
    notice.copied = appendCopy(run, copy);
    try {
        notice.flagWritten = run.users.setNoticeWaitingBit(userNumberOf(notice.recipient));
    } catch (...) {
        undoRecordWrite(run, notice.copied, Stored::whole);
        throw;
    }
    run.copies.advance();
}

// Phases 2 and 3 for notices whose copies and flags are made, one after the
// other at the end of the file. Tells how many of them to echo, and the
// failure met, if any; `quietly`, where a failure was met before, that
// failure only adds its report line.
struct Committed {
    std::size_t echoes = 0;
    std::exception_ptr failure;
};

Committed commit(Run& run, std::span<const Notice> notices, bool quietly) {
    if (notices.empty()) return {};
    const auto failed = [&](std::exception_ptr failure) {
        if (!quietly) return failure;
        run.undoFailures.push_back(failureCodeOf(failure));
        return std::exception_ptr();
    };
    try {
        run.shortMessages.flush();
        if (std::any_of(notices.begin(), notices.end(),
                        [](const Notice& notice) { return notice.flagWritten; })) {
            run.users.flush();
        }
    } catch (...) {
        // No notice is marked, and every copy is undone: one cut-back to the
        // length before the first. The flags stay set; a flag only says
        // that a message may be waiting. Every notice is echoed: it was
        // reached, as a notice whose flush fails always was.
        run.currentRecord = notices.front().k;
        Committed committed{notices.size(), failed(std::current_exception())};
        undoRecordWrite(run, notices.front().copied, Stored::whole);
        return committed;
    }
    for (std::size_t i = 0; i < notices.size(); ++i) {
        const Notice& notice = notices[i];
        run.currentRecord = notice.k;
        if (const std::optional<FailedMark> mark =
                writeMark(run, notice.k, notice.asRead, notice.marked)) {
            // The notices after this one wait, and so does this one where
            // record k holds the notice as read for certain: the mark stored
            // nothing, or its put-back is on stable storage. Their copies are
            // undone, from its own on. Anywhere else record k may still hold
            // the mark, and its copy must stay: the notice then counts as
            // forwarded. The flags stay set either way.
            Committed committed{i, failed(std::make_exception_ptr(mark->failure))};
            const std::size_t from = mark->left == MarkLeft::perhapsMarked ? i + 1 : i;
            if (from < notices.size()) undoRecordWrite(run, notices[from].copied, Stored::whole);
            return committed;
        }
    }
    return {notices.size(), nullptr};
}

}  // namespace

NoticeBatch::NoticeBatch(Run& run, std::size_t limit)
    : run_(run), limit_(std::max<std::size_t>(limit, 1)) {
    waiting_.reserve(limit_);
}

NoticeBatch::~NoticeBatch() = default;

void NoticeBatch::add(std::int32_t k, const ShortMessageRecord& notice) {
    // Everything that the notice needs is worked out before anything is
    // written.
    WaitingNotice waiting;
    waiting.k = k;
    waiting.asRead = notice;
    waiting.marked = notice;
    markNotice(waiting.marked);
    waiting.userNumberText = extractUserNumberText(waiting.marked.text());
    try {
        waiting.recipient = copyRecipient(waiting.userNumberText);
    } catch (const RunFailure&) {
        // A bad user number leaves the notice marked, not forwarded: it must
        // not stop every later run. A mark that could not be stored has
        // nothing to echo.
        forward();
        run_.currentRecord = k;
        InterruptHold hold(run_.signals);
        if (const std::optional<FailedMark> failed =
                writeMark(run_, k, waiting.asRead, waiting.marked)) {
            throw failed->failure;
        }
        hold.end();
        printLine(run_, waiting.userNumberText);
        throw;
    }
    waiting_.push_back(std::move(waiting));
    if (waiting_.size() == limit_) forward();
}

void NoticeBatch::forward() { forwardBatch(false); }

void NoticeBatch::forwardBeforeTheReport() { forwardBatch(true); }

void NoticeBatch::forwardBatch(bool beforeTheReport) {
    if (waiting_.empty()) return;
    // However the batch ends, its notices are done with.
    struct Clear {
        std::vector<WaitingNotice>& waiting;
        ~Clear() { waiting.clear(); }
    } clear{waiting_};
    const std::span<WaitingNotice> batch(waiting_);
    const std::int32_t reached = run_.currentRecord;
    InterruptHold hold(run_.signals);

    // The copies and flags reach stable storage before any notice is
    // marked: a run that stops anywhere in between leaves the notices
    // waiting, and the worst that the next run can do is forward them a
    // second time.
    std::size_t made = 0;
    std::exception_ptr stopped;
    for (; made < batch.size(); ++made) {
        run_.currentRecord = batch[made].k;
        try {
            copyAndFlag(run_, batch[made]);
        } catch (...) {
            stopped = std::current_exception();
            break;
        }
    }
    // The notices before a failure are forwarded as if the pass had ended
    // there. Where a failure was met already, it stays the one reported,
    // with its address: later ones only add report lines.
    if (stopped && beforeTheReport) run_.undoFailures.push_back(failureCodeOf(stopped));
    const Committed committed =
        commit(run_, std::span<const Notice>(batch.data(), made), stopped || beforeTheReport);
    if (stopped) run_.currentRecord = batch[made].k;
    if (beforeTheReport) run_.currentRecord = reached;
    hold.end();
    for (std::size_t i = 0; i < committed.echoes; ++i) printLine(run_, batch[i].userNumberText);
    // A notice whose copy or flag could not be made is echoed too.
    if (stopped) printLine(run_, batch[made].userNumberText);
    if (beforeTheReport) return;
    if (stopped) std::rethrow_exception(stopped);
    if (committed.failure) std::rethrow_exception(committed.failure);
}

}  // namespace vantelos::pass
