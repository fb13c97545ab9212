#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/BlockReader.h"
#include "files/BoardFile.h"
#include "platform/Platform.h"

namespace vantelos::files {

// One short message, as a value: a length byte, 160 text bytes and the
// addressee's user number, low byte first.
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

    friend bool operator==(const ShortMessageRecord&, const ShortMessageRecord&) = default;

    ShortMessageRecord() : bytes_{} {}

private:
    std::array<std::uint8_t, width> bytes_;
};

// Field assignment: copy from the left, pad with spaces, drop what does not fit.
void assignField(std::span<std::uint8_t> field, std::string_view value);

// The board's short-message file: fixed 163-byte records numbered from 1,
// each read and written whole, as a value. Besides the records it offers the
// few byte-level steps with which a failed write is undone.
//
// Records are read a block at a time. A record comes back as a read of it
// alone would return it at that moment: every write made through this file
// updates the block in hand, or drops it where what reached the file is not
// known. Once a block read is refused, every later record is read alone,
// from the first record of that block on, so that a fault is met at the
// record it lies in.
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
    void close() {
        blocks_.drop();
        file_.close();
    }

    // Takes the file's length from the system and keeps it as the known length.
    std::int32_t lengthInBytes();
    // A length as the run takes it: one that does not fit 31 bits fails
    // with 63, since record numbers could never address it.
    static std::int32_t checkedLength(std::uint64_t length);
    float recordCount();
    // The length as this run last took it, grown by every record written past it.
    std::uint64_t knownLength();
    // Takes the file's length and fails with 70 when it is not the known
    // length: another program has written to the file, or cut it, since.
    // No lock keeps one out, as a lock could make a node's own write fail.
    void checkNoOtherWriter();
    // Whether checkNoOtherWriter has found another program's change: from
    // then on a cut-back could cut away what that program wrote.
    bool anotherWriterSeen() const { return anotherWriterSeen_; }

    // The record as read, held by the file until its next read or write:
    // whoever keeps it longer, or writes meanwhile, takes a copy.
    const ShortMessageRecord& readRecord(std::int32_t k) {
        // The block holds only records that can be addressed, so a record
        // found there needs no check; this is the pass's way, once a record.
        if (const ShortMessageRecord* held = blocks_.inHand(static_cast<std::uint64_t>(k) - 1)) {
            return *held;
        }
        return readFromFile(k);
    }
    // One transfer of the record at k; a short count is final and fails with
    // 61. Nothing is cut back here: the caller knows what to undo.
    void writeRecord(std::int32_t k, const ShortMessageRecord& record);
    // As writeRecord for a record k that starts at the known length, but
    // written at the end of the file, wherever that is by then: another
    // program's append that comes in between goes before it instead of under
    // it. Only checkNoOtherWriter tells whether the record went to k.
    void appendRecord(std::int32_t k, const ShortMessageRecord& record);
    // Whether the last writeRecord that failed may have stored any part of
    // its bytes: any failure but a refusal checked before a byte moves (see
    // failedWriteMayHaveStored), whatever count it reported.
    bool lastWriteMayHaveStored() const { return lastWriteMayHaveStored_; }

    // Where record k lies: fails with 63 for a record number that cannot be
    // addressed.
    static std::uint64_t offsetOf(std::int32_t k);
    // Where record k is written: as offsetOf, and fails with 61 for a record
    // that would take the file past the longest file.
    static std::uint64_t writableOffsetOf(std::int32_t k);

    // The steps of an undo; each raises the failure of a refusal.
    std::string readBytes(std::uint64_t offset, std::size_t count);
    void writeBytes(std::uint64_t offset, std::string_view bytes);
    void cutBack(std::uint64_t length);
    void flush();

private:
    // Record k when the block in hand does not hold it: a new block, or the
    // record alone.
    const ShortMessageRecord& readFromFile(std::int32_t k);
    // Every read of the file: up to `count` bytes at `offset`, how many it
    // got; a refusal raises its failure.
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t count);
    void write(std::int32_t k, const ShortMessageRecord& record, bool atEnd);
    // Brings the block in hand up to date with a write that returned `result`.
    void noteWrite(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                   const platform::TransferResult& result);

    BoardFile file_;
    BlockReader<ShortMessageRecord> blocks_;
    ShortMessageRecord alone_;  // the last record read alone
    bool readsRecordsAlone_ = false;
    std::optional<std::uint64_t> knownLength_;
    bool lastWriteMayHaveStored_ = false;
    bool anotherWriterSeen_ = false;
};

}  // namespace vantelos::files
