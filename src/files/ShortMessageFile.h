#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "files/BoardFile.h"
#include "platform/Platform.h"

namespace vantelos::files {

// One short message: a length byte, 160 text bytes and the addressee's user
// number, low byte first. The fields are views onto the one buffer.
class ShortMessageRecord {
public:
    static constexpr std::size_t width = 163;
    static constexpr std::size_t textWidth = 160;
    static constexpr std::size_t recipientWidth = 2;

    std::uint8_t& textLength() { return bytes_[0]; }
    std::span<std::uint8_t, textWidth> text() { return std::span(bytes_).subspan<1, textWidth>(); }
    std::span<std::uint8_t, recipientWidth> recipient() {
        return std::span(bytes_).subspan<1 + textWidth, recipientWidth>();
    }
    std::span<const std::uint8_t, textWidth> text() const {
        return std::span(bytes_).subspan<1, textWidth>();
    }
    std::span<const std::uint8_t, recipientWidth> recipient() const {
        return std::span(bytes_).subspan<1 + textWidth, recipientWidth>();
    }

    std::array<std::uint8_t, width>& bytes() { return bytes_; }
    const std::array<std::uint8_t, width>& bytes() const { return bytes_; }

private:
    std::array<std::uint8_t, width> bytes_{};
};

// The board's short-message file: fixed 163-byte records numbered from 1,
// read and written one at a time through the one record buffer.
class ShortMessageFile {
public:
    static constexpr std::string_view boardName = "data\\shortmsg.dat";
    // Record numbers whose offset still fits 32 bits.
    static constexpr std::int32_t lastAddressableRecord = 26'349'493;
    // The host cannot hold a longer file.
    static constexpr std::uint64_t longestFile = 0x7FFF'FFFF;

    explicit ShortMessageFile(platform::FileSystem& fileSystem) : file_(fileSystem) {}

    void open();
    bool isOpen() const { return file_.isOpen(); }
    void close() { file_.close(); }

    std::int32_t lengthInBytes();
    // A length as the run takes it: one that does not fit 31 bits fails
    // with 63, since record numbers could never address it.
    static std::int32_t checkedLength(std::uint64_t length);
    float recordCount();

    void readRecord(std::int32_t k);
    void writeRecord(std::int32_t k);
    // How many bytes of the record the last writeRecord left in the file:
    // all 163 after a write that succeeded, fewer after one that failed.
    std::size_t storedByLastWrite() const { return storedByLastWrite_; }

    // Where record k is written: fails with 63 for a record number that
    // cannot be addressed, and with 61 for a record that would take the file
    // past the longest file.
    static std::uint64_t writableOffsetOf(std::int32_t k);

    void assignText(std::string_view value);
    void assignRecipient(std::string_view value);

    ShortMessageRecord& record() { return record_; }
    const ShortMessageRecord& record() const { return record_; }

private:
    BoardFile file_;
    ShortMessageRecord record_;
    // The length as this run last saw it, so that a short write can be cut
    // back without asking the system again on every write.
    std::optional<std::uint64_t> knownLength_;
    std::size_t storedByLastWrite_ = 0;
};

// Field assignment: copy from the left, pad with spaces, drop what does not fit.
void assignField(std::span<std::uint8_t> field, std::string_view value);

}  // namespace vantelos::files
