#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "files/BoardFile.h"
#include "platform/Platform.h"

namespace vantelos::files {

// The board's user file: 1567-byte user records numbered from 0, of which
// only the flag byte is ever read or written, one byte at a time.
class UserFile {
public:
    static constexpr std::string_view boardName = "data\\users.dat";
    static constexpr std::int64_t recordWidth = 1567;
    static constexpr std::int64_t flagByteInRecord = 372;  // counted from 0
    static constexpr std::uint8_t noticeWaitingBit = 4;

    explicit UserFile(platform::FileSystem& fileSystem) : file_(fileSystem) {}

    // Opens the file for reading only, never making it; false on any refusal.
    bool probe();
    void open();
    bool isOpen() const { return file_.isOpen(); }
    void close() { file_.close(); }

    // The byte at 1-based position p; none past the end of the file.
    std::optional<std::uint8_t> readByte(std::int32_t p);
    void writeByte(std::int32_t p, std::uint8_t value);

    // The 1-based position of a user's flag byte, exact for every user.
    static std::int64_t flagBytePosition(std::uint16_t user) {
        return user * recordWidth + flagByteInRecord + 1;
    }
    // Sets the user's notice-waiting bit, and tells whether the flag byte
    // was written. A user whose flag byte lies past the end of the file
    // does not exist, and the file is left alone.
    bool setNoticeWaitingBit(std::uint16_t user);

    // Puts the file's writes on stable storage.
    void flush() { file_.flush(); }

private:
    BoardFile file_;
};

}  // namespace vantelos::files
