#pragma once

// The notice and what is made of it: the pure rules that both programs
// apply to a record, with no file in sight.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "files/ShortMessageFile.h"

namespace vantelos::rules {

inline constexpr std::string_view noticePrefix = "* Illegal logon attempt!";
inline constexpr std::string_view handledMark = "!";
inline constexpr std::string_view userNumberMarker = " #";

// A message to user 1 whose text begins with the notice prefix.
bool isIllegalLogonNotice(const files::ShortMessageRecord& record);

// A text with the handled mark over its first byte.
std::string markedText(std::string_view text);

// A record whose text begins as a marked notice does: a handled notice or
// one of the copies, whoever it is addressed to.
bool isMarkedNotice(const files::ShortMessageRecord& record);

// Puts the handled mark over the first text byte.
void markNotice(files::ShortMessageRecord& record);

// The up to four bytes after the first " #" of the text (bytes 2 to 5 when
// there is no marker), never past the end of the text.
std::string extractUserNumberText(
    std::span<const std::uint8_t, files::ShortMessageRecord::textWidth> text);

// The addressee's two bytes, low then high, for user number m; fails with 5
// or 6 for the first byte that is out of range.
std::array<std::uint8_t, 2> recipientBytes(float m);

// The copy's addressee for a user-number text: the number read from it,
// stored single, made into the two bytes; fails as those steps fail.
std::array<std::uint8_t, 2> copyRecipient(std::string_view userNumberText);

// The user number that two addressee bytes, low then high, name.
std::uint16_t userNumberOf(std::span<const std::uint8_t, 2> recipient);

// The bytes of a field as text.
inline std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace vantelos::rules
