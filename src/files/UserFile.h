#pragma once

#include <cstdint>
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

    // Reads the byte at 1-based position p into the one-byte buffer; past
    // the end of the file the buffer becomes 0 and the result is false.
    bool readByte(std::int32_t p);
    void writeByte(std::int32_t p);

    // The 1-based position of a user's flag byte, exact for every user.
    static std::int64_t flagBytePosition(std::uint16_t user) {
        return user * recordWidth + flagByteInRecord + 1;
    }
    // Sets the user's notice-waiting bit. A user whose flag byte lies past
    // the end of the file does not exist, and the file is left alone.
    void setNoticeWaitingBit(std::uint16_t user);

    std::uint8_t buffer() const { return buffer_; }
    void setBuffer(std::uint8_t value) { buffer_ = value; }

private:
    BoardFile file_;
    std::uint8_t buffer_ = 0;
};

}  // namespace vantelos::files
