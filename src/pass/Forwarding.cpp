#include "pass/Forwarding.h"

#include <algorithm>

#include "failure/RunFailure.h"
#include "numbers/Numbers.h"
#include "pass/Run.h"

namespace vantelos::pass {

using files::ShortMessageRecord;
using namespace numbers;

namespace {

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::uint8_t byteOf(std::int32_t value) {
    if (value < 0 || value > 255) throw RunFailure(code::illegalFunctionCall);
    return static_cast<std::uint8_t>(value);
}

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

// Puts the notice back at k, as this pass read it, when one of its writes
// fails in a way that would leave it marked without its copy: a notice is
// never lost. Works while the notice is being left by that failure, so the
// failure itself goes on to the report unchanged; a failing restore can only
// be noted in the run, for the report's second line. Declared after the
// interrupt hold, so the restore is made inside it.
class NoticeRestore {
public:
    enum class When { never, partlyStored, always };

    NoticeRestore(Run& run, std::int32_t k)
        : run_(run), k_(k), asRead_(run.shortMessages.record().bytes()) {}
    NoticeRestore(const NoticeRestore&) = delete;
    NoticeRestore& operator=(const NoticeRestore&) = delete;

    // What the write about to be made must leave behind for a restore.
    void arm(When when) { when_ = when; }

    ~NoticeRestore() {
        files::ShortMessageFile& messages = run_.shortMessages;
        // A write-back that stored nothing left the notice as it was.
        if (when_ == When::never ||
            (when_ == When::partlyStored && messages.storedByLastWrite() == 0)) {
            return;
        }
        messages.record().bytes() = asRead_;
        try {
            messages.writeRecord(k_);
        } catch (const RunFailure& failure) {
            run_.restoreFailure = failure.code();
        }
    }

private:
    Run& run_;
    std::int32_t k_;
    std::array<std::uint8_t, ShortMessageRecord::width> asRead_;
    When when_ = When::never;
};

}  // namespace

bool isIllegalLogonNotice(const ShortMessageRecord& record) {
    static constexpr std::uint8_t userOne[] = {1, 0};
    const auto recipient = record.recipient();
    if (!std::equal(recipient.begin(), recipient.end(), std::begin(userOne))) return false;
    return asText(record.text()).substr(0, noticePrefix.size()) == noticePrefix;
}

std::string markedText(std::string_view text) {
    std::string marked(handledMark);
    marked += text.substr(std::min<std::size_t>(1, text.size()));
    return marked;
}

bool isMarkedNotice(const ShortMessageRecord& record) {
    static const std::string markedPrefix = markedText(noticePrefix);
    return asText(record.text()).substr(0, markedPrefix.size()) == markedPrefix;
}

void markNotice(ShortMessageRecord& record) {
    files::assignField(record.text(), markedText(asText(record.text())));
}

std::string extractUserNumberText(
    std::span<const std::uint8_t, ShortMessageRecord::textWidth> text) {
    const std::string_view whole = asText(text);
    const std::size_t found = whole.find(userNumberMarker);
    // 1-based match position, 0 when there is none; the cut starts after it.
    const float p = found == std::string_view::npos ? 0.0f : static_cast<float>(found + 1);
    const std::int16_t s = roundToWhole16(static_cast<double>(p) + 2.0);
    const auto start = static_cast<std::size_t>(s - 1);
    if (start >= whole.size()) return {};
    return std::string(whole.substr(start, 4));
}

std::array<std::uint8_t, 2> recipientBytes(float m) {
    // The low byte is made, and its range enforced, before the high byte.
    const std::uint8_t low = byteOf(remainderOf(roundToWhole32(m), 256));
    const std::uint8_t high = byteOf(roundToWhole16(floorOf(static_cast<double>(m) / 256.0)));
    return {low, high};
}

std::array<std::uint8_t, 2> copyRecipient(std::string_view userNumberText) {
    return recipientBytes(roundToSingle(readLeadingNumber(userNumberText)));
}

std::uint16_t userNumberOf(std::span<const std::uint8_t, 2> recipient) {
    return static_cast<std::uint16_t>(recipient[0] | recipient[1] << 8);
}

void forwardIfNotice(std::int32_t k, Run& run) {
    files::ShortMessageFile& messages = run.shortMessages;
    if (!isIllegalLogonNotice(messages.record())) return;

    const InterruptHold hold(run.signals);
    NoticeRestore restore(run, k);
    markNotice(messages.record());
    restore.arm(NoticeRestore::When::partlyStored);
    messages.writeRecord(k);
    // A bad user number leaves the notice marked: it must not stop every
    // later run.
    restore.arm(NoticeRestore::When::never);

    const std::string userNumberText = extractUserNumberText(messages.record().text());
    printLine(run, userNumberText);

    const std::array<std::uint8_t, 2> recipient = copyRecipient(userNumberText);
    messages.assignRecipient(asText(recipient));

    const std::int32_t copyAt = roundToWhole32(run.nextFreeRecord);
    restore.arm(NoticeRestore::When::always);
    messages.writeRecord(copyAt);
    // From here the copy is stored: a failing flag leaves both as they are.
    restore.arm(NoticeRestore::When::never);
    run.nextFreeRecord = countUp(run.nextFreeRecord);

    // The flag goes to the user that the copy is addressed to.
    run.users.setNoticeWaitingBit(userNumberOf(recipient));
}

}  // namespace vantelos::pass
