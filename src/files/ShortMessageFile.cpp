#include "files/ShortMessageFile.h"

#include <algorithm>

#include "failure/RunFailure.h"
#include "files/FailureCodes.h"
#include "numbers/Numbers.h"

namespace vantelos::files {

using platform::Refusal;

namespace {

std::uint64_t offsetOfRecord(std::int32_t k) {
    if (k < 1 || k > ShortMessageFile::lastAddressableRecord) {
        throw RunFailure(code::badRecordNumber);
    }
    return static_cast<std::uint64_t>(k - 1) * ShortMessageRecord::width;
}

}  // namespace

void assignField(std::span<std::uint8_t> field, std::string_view value) {
    const std::size_t kept = std::min(field.size(), value.size());
    std::copy_n(value.begin(), kept, field.begin());
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(kept), field.end(), std::uint8_t{' '});
}

void ShortMessageFile::open() {
    file_.openForUpdate(boardName);
    record_ = ShortMessageRecord{};
    knownLength_.reset();
}

std::int32_t ShortMessageFile::lengthInBytes() {
    const platform::LengthResult result = file_.fileSystem().length(file_.handle());
    raiseIfRefused(Operation::position, result.refusal);
    const std::int32_t length = checkedLength(result.length);
    knownLength_ = result.length;
    return length;
}

std::int32_t ShortMessageFile::checkedLength(std::uint64_t length) {
    // Refused before it can wrap.
    if (length > longestFile) throw RunFailure(code::badRecordNumber);
    return static_cast<std::int32_t>(length);
}

float ShortMessageFile::recordCount() { return numbers::recordCountOf(lengthInBytes()); }

void ShortMessageFile::readRecord(std::int32_t k) {
    const std::uint64_t offset = offsetOfRecord(k);
    auto& bytes = record_.bytes();
    const platform::TransferResult result =
        file_.fileSystem().readAt(file_.handle(), offset, bytes.data(), bytes.size());
    if (result.refusal != Refusal::none) {
        throw RunFailure(
            failureCode(Operation::transfer, file_.transferRefusal(result.refusal, false)));
    }
    // Past the end of the file a record reads as zero bytes.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(result.count), bytes.end(),
              std::uint8_t{0});
}

std::uint64_t ShortMessageFile::writableOffsetOf(std::int32_t k) {
    const std::uint64_t offset = offsetOfRecord(k);
    // Growing past what the host can hold would be refused by its disk; here
    // it would let the counters outgrow their precision.
    if (offset + ShortMessageRecord::width > longestFile) throw RunFailure(code::diskFull);
    return offset;
}

void ShortMessageFile::writeRecord(std::int32_t k) {
    storedByLastWrite_ = 0;
    const std::uint64_t offset = writableOffsetOf(k);
    const auto& bytes = record_.bytes();
    if (!knownLength_) lengthInBytes();
    platform::FileSystem& fileSystem = file_.fileSystem();
    const platform::TransferResult result =
        fileSystem.writeAt(file_.handle(), offset, bytes.data(), bytes.size());
    storedByLastWrite_ = std::min(result.count, bytes.size());
    if (result.count == bytes.size()) {
        knownLength_ = std::max(*knownLength_, offset + bytes.size());
        return;
    }
    // A record that is only partly stored must not stay behind as a torn
    // record at the end of the board's file: cut the file back first.
    if (offset + result.count > *knownLength_) {
        fileSystem.truncate(file_.handle(), *knownLength_);
        storedByLastWrite_ =
            offset < *knownLength_ ? static_cast<std::size_t>(*knownLength_ - offset) : 0;
    }
    if (result.refusal == Refusal::none) throw RunFailure(code::diskFull);
    throw RunFailure(failureCode(Operation::transfer, file_.transferRefusal(result.refusal, true)));
}

void ShortMessageFile::assignText(std::string_view value) { assignField(record_.text(), value); }

void ShortMessageFile::assignRecipient(std::string_view value) {
    assignField(record_.recipient(), value);
}

}  // namespace vantelos::files
