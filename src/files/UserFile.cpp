/*
 * Reads and writes single bytes of the board's user file by 1-based position. Setting a user's bit
 * reads the flag byte, then writes it back to the same position.
 */
#include "files/UserFile.h"

#include "failure/RunFailure.h"
#include "files/FailureCodes.h"

namespace vantelos::files {

namespace {

// Position 1 is offset 0. Refusing anything lower keeps 0 from wrapping to a huge unsigned offset.
std::uint64_t offsetOfPosition(std::int32_t p) {
    if (p < 1) throw RunFailure(code::badRecordNumber);
    return static_cast<std::uint64_t>(p) - 1;
}

}  // namespace

bool UserFile::probe() { return file_.openForReading(boardName); }

void UserFile::open() { file_.openForUpdate(boardName); }

std::optional<std::uint8_t> UserFile::readByte(std::int32_t p) {
    const std::uint64_t offset = offsetOfPosition(p);
    std::uint8_t byte = 0;
    const platform::TransferResult result =
        file_.fileSystem().readAt(file_.handle(), offset, &byte, 1);
    file_.checkRead(result, offset, 1);
    if (result.count != 1) return std::nullopt;
    return byte;
}

void UserFile::writeByte(std::int32_t p, std::uint8_t value) {
    const std::uint64_t offset = offsetOfPosition(p);
    const platform::TransferResult result =
        file_.fileSystem().writeAt(file_.handle(), offset, &value, 1);
    file_.checkWrite(result, 1);
}

bool UserFile::setNoticeWaitingBit(std::uint16_t user) {
    // At most 65535 * 1567 + 373, well inside 32 bits.
    const auto p = static_cast<std::int32_t>(flagBytePosition(user));
    const std::optional<std::uint8_t> flag = readByte(p);
    // Stopping here keeps the write from growing the file for a user beyond its end.
    if (!flag) return false;
    // The OR keeps the other bits: 0x21 becomes 0x25.
    writeByte(p, static_cast<std::uint8_t>(*flag | noticeWaitingBit));
    return true;
}

}  // namespace vantelos::files
