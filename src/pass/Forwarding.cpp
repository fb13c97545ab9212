#include "pass/Forwarding.h"

#include <algorithm>

#include "failure/RunFailure.h"
#include "numbers/Numbers.h"
#include "pass/Run.h"
#include "rules/Notice.h"

namespace vantelos::pass {

using files::ShortMessageRecord;
using namespace numbers;
using namespace rules;

namespace {

// Keeps the interrupt keys from stopping a notice half-forwarded; whatever
// arrived meanwhile takes effect as soon as the notice is done or fails.
class InterruptHold {
public:
    explicit InterruptHold(platform::Signals& signals) : signals_(signals) {
        signals_.holdInterrupts();
    }
    ~InterruptHold() { signals_.releaseInterrupts(); }
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

private:
    platform::Signals& signals_;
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

// Puts back what a failed record write may have changed, and tells whether
// every step of that succeeded. A write past the old end may have grown the
// file by any part of the record, so its length is taken and the file cut
// back whenever it is longer; when the length cannot be taken, it is cut
// back all the same.
bool undoFailedWrite(Run& run, const Covered& covered, bool mayHaveStored) {
    files::ShortMessageFile& messages = run.shortMessages;
    bool undone = true;
    if (covered.offset + ShortMessageRecord::width > covered.lengthBefore) {
        std::uint64_t length = 0;
        const bool known =
            attempt(run, [&] { length = static_cast<std::uint64_t>(messages.lengthInBytes()); });
        undone = known;
        if (!known || length > covered.lengthBefore) {
            undone = attempt(run, [&] { messages.cutBack(covered.lengthBefore); }) && undone;
        }
    }
    if (mayHaveStored && !covered.bytes.empty()) {
        undone =
            attempt(run, [&] { messages.writeBytes(covered.offset, covered.bytes); }) && undone;
    }
    return undone;
}

// Removes a copy that was stored whole.
void undoCopy(Run& run, const Covered& copy) {
    attempt(run, [&] { run.shortMessages.cutBack(copy.lengthBefore); });
    if (!copy.bytes.empty()) {
        attempt(run, [&] { run.shortMessages.writeBytes(copy.offset, copy.bytes); });
    }
}

std::string bytesOf(const ShortMessageRecord& record, std::size_t count) {
    return {reinterpret_cast<const char*>(record.bytes().data()), count};
}

// Writes the copy at the next free record. When it fails, what of it was
// stored is undone before the failure goes on.
Covered appendCopy(Run& run, const ShortMessageRecord& copy) {
    files::ShortMessageFile& messages = run.shortMessages;
    const std::int32_t copyAt = roundToWhole32(run.nextFreeRecord);
    Covered covered;
    covered.offset = files::ShortMessageFile::writableOffsetOf(copyAt);
    covered.lengthBefore = messages.knownLength();
    // Over a short partial record at the end, the copy replaces bytes that
    // an undo must put back.
    if (const std::size_t count = coveredCount(covered); count > 0) {
        covered.bytes = messages.readBytes(covered.offset, count);
    }
    try {
        messages.writeRecord(copyAt, copy);
    } catch (const RunFailure&) {
        undoFailedWrite(run, covered, messages.lastWriteMayHaveStored());
        throw;
    }
    return covered;
}

// Writes record k with the handled mark. When the write fails after it may
// have stored part of the mark, the notice is put back as it was read;
// `asReadAgain` then tells whether record k is known to hold those bytes.
void writeMark(Run& run, std::int32_t k, const ShortMessageRecord& asRead,
               const ShortMessageRecord& marked, bool& asReadAgain) {
    files::ShortMessageFile& messages = run.shortMessages;
    Covered covered;
    covered.offset = files::ShortMessageFile::offsetOf(k);
    covered.lengthBefore = messages.knownLength();
    covered.bytes = bytesOf(asRead, coveredCount(covered));
    try {
        messages.writeRecord(k, marked);
    } catch (const RunFailure&) {
        asReadAgain = !messages.lastWriteMayHaveStored() || undoFailedWrite(run, covered, true);
        throw;
    }
}

}  // namespace

void forwardIfNotice(std::int32_t k, const ShortMessageRecord& asRead, Run& run) {
    if (!isIllegalLogonNotice(asRead)) return;
    const InterruptHold hold(run.signals);
    files::ShortMessageFile& messages = run.shortMessages;

    // Everything that the notice needs is worked out before anything is
    // written.
    ShortMessageRecord marked = asRead;
    markNotice(marked);
    const std::string userNumberText = extractUserNumberText(marked.text());
    std::array<std::uint8_t, 2> recipient{};
    try {
        recipient = copyRecipient(userNumberText);
    } catch (const RunFailure&) {
        // A bad user number leaves the notice marked: it must not stop every
        // later run. A mark that could not be stored has nothing to echo.
        bool asReadAgain = false;
        writeMark(run, k, asRead, marked, asReadAgain);
        printLine(run, userNumberText);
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
        printLine(run, userNumberText);
        throw;
    }
    try {
        // The flag goes to the user that the copy is addressed to.
        const bool flagWritten = run.users.setNoticeWaitingBit(userNumberOf(recipient));
        messages.flush();
        if (flagWritten) run.users.flush();
    } catch (...) {
        undoCopy(run, stored);
        printLine(run, userNumberText);
        throw;
    }
    bool asReadAgain = false;
    try {
        writeMark(run, k, asRead, marked, asReadAgain);
    } catch (...) {
        // Where record k may still hold the mark, the copy must stay: the
        // notice then counts as forwarded. The flag stays set either way;
        // it only says that a message may be waiting.
        if (asReadAgain) undoCopy(run, stored);
        throw;
    }
    printLine(run, userNumberText);
    run.nextFreeRecord = countUp(run.nextFreeRecord);
}

}  // namespace vantelos::pass
