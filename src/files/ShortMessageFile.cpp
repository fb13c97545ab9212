/*
 * Reads and writes fixed-width records by number, counted from 1, and keeps a block of records and
 * a remembered length in step with the file. A record number is turned into an offset first, so
 * one out of range fails before any transfer. Reads fill the block until a block read fails, and
 * from then on fetch single records until the next open. Each write or cut corrects the block, or
 * drops it when the outcome is uncertain, before a failure is raised.
 */
#include "files/ShortMessageFile.h"

#include <algorithm>

#include "failure/RunFailure.h"
#include "files/FailureCodes.h"
#include "numbers/Numbers.h"

namespace vantelos::files {

// Overwrites the whole field, so nothing of its old content stays: "AB" in a field of four bytes
// becomes "AB" and two spaces, and "ABCDE" becomes "ABCD".
void assignField(std::span<std::uint8_t> field, std::string_view value) {
    const std::size_t kept = std::min(field.size(), value.size());
    std::copy_n(value.begin(), kept, field.begin());
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(kept), field.end(), std::uint8_t{' '});
}

void ShortMessageFile::open() {
    file_.openForUpdate(boardName);
    knownLength_.reset();
    blocks_.drop();
    readsRecordsAlone_ = false;
}

std::int32_t ShortMessageFile::lengthInBytes() {
    const platform::LengthResult result = file_.fileSystem().length(file_.handle());
    raiseIfRefused(Operation::length, result.refusal);
    const std::int32_t length = checkedLength(result.length);
    // Remembered only once the length has passed the check, so a refused length leaves the former
    // value.
    knownLength_ = result.length;
    return length;
}

std::int32_t ShortMessageFile::checkedLength(std::uint64_t length) {
    // Refused before it can wrap.
    if (length > longestFile) throw RunFailure(code::badRecordNumber);
    return static_cast<std::int32_t>(length);
}

float ShortMessageFile::recordCount() { return numbers::recordCountOf(lengthInBytes()); }

// Asks the file only when nothing is remembered; otherwise the answer may lag behind what other
// programs did, which checkNoOtherWriter relies on.
std::uint64_t ShortMessageFile::knownLength() {
    if (!knownLength_) lengthInBytes();
    return *knownLength_;
}

// Any difference between the file's end and the remembered length, longer or shorter, counts as
// another writer. A call to lengthInBytes in between takes over the new length and so hides the
// change.
void ShortMessageFile::checkNoOtherWriter() {
    const std::uint64_t expected = knownLength();
    const platform::LengthResult result = file_.fileSystem().endOf(file_.handle());
    raiseIfRefused(Operation::length, result.refusal);
    if (result.length == expected) return;
    anotherWriterSeen_ = true;
    throw RunFailure(code::permissionDenied);
}

std::uint64_t ShortMessageFile::offsetOf(std::int32_t k) {
    // The lower bound also keeps k - 1 from going negative and turning into a huge unsigned
    // offset. Record 1 starts at 0, record 3 at twice the width.
    if (k < 1 || k > lastAddressableRecord) throw RunFailure(code::badRecordNumber);
    return static_cast<std::uint64_t>(k - 1) * ShortMessageRecord::width;
}

std::uint64_t ShortMessageFile::writableOffsetOf(std::int32_t k) {
    const std::uint64_t offset = offsetOf(k);
    // Growing past what the host can hold would be refused by its disk; here
    // it would let the counters outgrow their precision.
    if (offset + ShortMessageRecord::width > longestFile) throw RunFailure(code::diskFull);
    return offset;
}

// A short count gets past checkRead only at the end of the file, so callers must deal with the
// bytes that were not filled.
std::size_t ShortMessageFile::readAt(std::uint64_t offset, void* buffer, std::size_t count) {
    const platform::TransferResult result =
        file_.fileSystem().readAt(file_.handle(), offset, buffer, count);
    file_.checkRead(result, offset, count);
    return result.count;
}

// Has to run before checkWrite, which throws: otherwise a failed write would leave the block
// showing bytes the file may no longer hold.
void ShortMessageFile::noteWrite(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                                 const platform::TransferResult& result) {
    if (result.refusal == platform::Refusal::none && result.count == bytes.size()) {
        blocks_.stored(offset, bytes);
    } else {
        blocks_.drop();
    }
}

// The reference points into the block or into alone_, so a later read may overwrite what it shows.
const ShortMessageRecord& ShortMessageFile::readFromFile(std::int32_t k) {
    const std::uint64_t offset = offsetOf(k);
    const auto index = static_cast<std::uint64_t>(k - 1);
    if (!readsRecordsAlone_) {
        // No block reaches past the records whose offset fits 32 bits: the
        // next record fails with 63 when it is needed, not before.
        const auto records = static_cast<std::size_t>(lastAddressableRecord - k) + 1;
        // A block read can fail because of a later record, so its failure is not reported; the
        // wanted record is tried alone below, and only that result counts.
        try {
            return blocks_.readBlock(index, records,
                                     [this](std::uint64_t at, void* buffer, std::size_t count) {
                                         return readAt(at, buffer, count);
                                     });
        } catch (const RunFailure&) {
            readsRecordsAlone_ = true;
        }
    }
    auto& bytes = alone_.bytes();
    const std::size_t got = readAt(offset, bytes.data(), bytes.size());
    // Past the end of the file a record reads as zero bytes.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), std::uint8_t{0});
    return alone_;
}

void ShortMessageFile::writeRecord(std::int32_t k, const ShortMessageRecord& record) {
    write(k, record, false);
}

void ShortMessageFile::appendRecord(std::int32_t k, const ShortMessageRecord& record) {
    write(k, record, true);
}

void ShortMessageFile::write(std::int32_t k, const ShortMessageRecord& record, bool atEnd) {
    // Cleared before anything can throw, so a bad record number or a refused length counts as
    // nothing stored.
    lastWriteMayHaveStored_ = false;
    const std::uint64_t offset = writableOffsetOf(k);
    // Taken before the write, since a length first asked for afterwards would already include the
    // new bytes.
    const std::uint64_t before = knownLength();
    const auto& bytes = record.bytes();
    platform::FileSystem& fileSystem = file_.fileSystem();
    const platform::TransferResult result =
        atEnd ? fileSystem.appendAt(file_.handle(), offset, bytes.data(), bytes.size())
              : fileSystem.writeAt(file_.handle(), offset, bytes.data(), bytes.size());
    noteWrite(offset, bytes, result);
    // Set before checkWrite throws, so the caller can still ask after a failure. A short count
    // without a refusal counts as possibly stored too.
    lastWriteMayHaveStored_ =
        result.refusal == platform::Refusal::none || failedWriteMayHaveStored(result.refusal);
    file_.checkWrite(result, bytes.size());
    // Rewriting record 3 of 10 keeps the length at 10 widths; writing record 11 raises it to 11.
    knownLength_ = std::max(before, offset + bytes.size());
}

std::string ShortMessageFile::readBytes(std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    bytes.resize(readAt(offset, bytes.data(), count));
    return bytes;
}

// Leaves the remembered length alone, so bytes that lengthen the file would look like another
// writer's to checkNoOtherWriter.
void ShortMessageFile::writeBytes(std::uint64_t offset, std::string_view bytes) {
    const platform::TransferResult result =
        file_.fileSystem().writeAt(file_.handle(), offset, bytes.data(), bytes.size());
    noteWrite(offset, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, result);
    file_.checkWrite(result, bytes.size());
}

void ShortMessageFile::cutBack(std::uint64_t length) {
    const platform::Refusal refusal = file_.fileSystem().truncate(file_.handle(), length);
    if (refusal == platform::Refusal::none) {
        blocks_.cutAt(length);
    } else {
        // A refused cut leaves the file's state uncertain, so the block is given up, while the
        // remembered length stays as it was.
        blocks_.drop();
    }
    raiseIfRefused(Operation::cutBack, refusal);
    knownLength_ = length;
}

void ShortMessageFile::flush() { file_.flush(); }

}  // namespace vantelos::files
