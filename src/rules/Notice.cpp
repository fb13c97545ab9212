/*
 * Recognises notices by their recipient bytes and the start of their text, marks them, and works
 * out whom a copy goes to. The number runs from extractUserNumberText through copyRecipient to
 * recipientBytes, and userNumberOf turns the two bytes back into a number. Nothing is kept between
 * calls but a constant prefix.
 */
#include "rules/Notice.h"

#include <algorithm>

#include "failure/RunFailure.h"
#include "numbers/Numbers.h"

namespace vantelos::rules {

using files::ShortMessageRecord;
using namespace numbers;

namespace {

std::uint8_t byteOf(std::int32_t value) {
    if (value < 0 || value > 255) throw RunFailure(code::illegalFunctionCall);
    return static_cast<std::uint8_t>(value);
}

}  // namespace

bool isIllegalLogonNotice(const ShortMessageRecord& record) {
    static constexpr std::uint8_t userOne[] = {1, 0};
    const auto recipient = record.recipient();
    if (!std::equal(recipient.begin(), recipient.end(), std::begin(userOne))) return false;
    return asText(record.text()).substr(0, noticePrefix.size()) == noticePrefix;
}

std::string markedText(std::string_view text) {
    std::string marked(handledMark);
    // The min keeps the cut in range for an empty text, which becomes the mark alone.
    marked += text.substr(std::min<std::size_t>(1, text.size()));
    return marked;
}

bool isMarkedNotice(const ShortMessageRecord& record) {
    static const std::string markedPrefix = markedText(noticePrefix);
    return asText(record.text()).substr(0, markedPrefix.size()) == markedPrefix;
}

void markNotice(ShortMessageRecord& record) { record.text()[0] = handledMark[0]; }

std::string extractUserNumberText(
    std::span<const std::uint8_t, ShortMessageRecord::textWidth> text) {
    const std::string_view whole = asText(text);
    const std::size_t found = whole.find(userNumberMarker);
    // 1-based match position, 0 when there is none; the cut starts after it.
    const float p = found == std::string_view::npos ? 0.0f : static_cast<float>(found + 1);
    // A marker at offset 10 gives p = 11 and s = 13, so the cut starts at offset 12, just past its
    // two bytes. Without a marker s is 2 and the cut starts at offset 1.
    const std::int16_t s = roundToWhole16(static_cast<double>(p) + 2.0);
    const auto start = static_cast<std::size_t>(s - 1);
    // A marker in the last two bytes leaves nothing to cut, and substr would throw for a start
    // beyond the end.
    if (start >= whole.size()) return {};
    return std::string(whole.substr(start, 4));
}

// User 300 gives 44 and 1. For 65536 the low byte is 0, but the high one would be 256, which
// byteOf refuses.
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

}  // namespace vantelos::rules
