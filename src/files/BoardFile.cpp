#include "files/BoardFile.h"

#include "failure/RunFailure.h"
#include "files/FailureCodes.h"

namespace vantelos::files {

using platform::AccessMode;
using platform::Refusal;

BoardFile::~BoardFile() {
    // Only reached with the file open when a run is torn down without its
    // closing, as in the tests; closing writes nothing, so nothing is lost.
    if (isOpen()) (void)fileSystem_.close(handle_);
}

void BoardFile::openForUpdate(std::string_view boardName) {
    // A name that could not be looked up is neither opened nor made: the
    // name as written might be another file than the board's.
    const platform::ResolveResult resolved = fileSystem_.resolve(boardName);
    raiseIfRefused(Operation::open, resolved.refusal);
    const std::string& path = resolved.path;
    platform::OpenResult opened = fileSystem_.open(path, AccessMode::readWrite);
    if (opened.refusal == Refusal::missingFile) {
        raiseIfRefused(Operation::open, fileSystem_.create(path));
        opened = fileSystem_.open(path, AccessMode::readWrite);
    }
    mode_ = AccessMode::readWrite;
    // Only a refusal of the access, or by another program's share or lock,
    // may let a narrower access through; anything else (no plain file, too
    // many open files, a failing device) would meet it just the same.
    if (refusedForAccessOrConflict(opened.refusal)) {
        writeRefusal_ = opened.refusal;
        readRefusal_ = opened.refusal;
        opened = fileSystem_.open(path, AccessMode::writeOnly);
        mode_ = AccessMode::writeOnly;
        if (refusedForAccessOrConflict(opened.refusal)) {
            writeRefusal_ = opened.refusal;
            opened = fileSystem_.open(path, AccessMode::readOnly);
            mode_ = AccessMode::readOnly;
        }
    }
    raiseIfRefused(Operation::open, opened.refusal);
    handle_ = opened.handle;
}

bool BoardFile::openForReading(std::string_view boardName) {
    const platform::ResolveResult resolved = fileSystem_.resolve(boardName);
    if (resolved.refusal != Refusal::none) return false;
    const platform::OpenResult opened = fileSystem_.open(resolved.path, AccessMode::readOnly);
    if (opened.refusal != Refusal::none) return false;
    handle_ = opened.handle;
    mode_ = AccessMode::readOnly;
    return true;
}

Refusal BoardFile::transferRefusal(Refusal kind, bool writing) const {
    if (kind != Refusal::accessDenied) return kind;
    if (writing && mode_ == AccessMode::readOnly && writeRefusal_ != Refusal::none) {
        return writeRefusal_;
    }
    if (!writing && mode_ == AccessMode::writeOnly && readRefusal_ != Refusal::none) {
        return readRefusal_;
    }
    return kind;
}

void BoardFile::checkRead(const platform::TransferResult& result, std::uint64_t offset,
                          std::size_t count) {
    if (result.refusal != Refusal::none) {
        throw RunFailure(failureCode(Operation::transfer, transferRefusal(result.refusal, false)));
    }
    if (result.count < count) checkEndOfFile(offset + result.count);
}

void BoardFile::checkEndOfFile(std::uint64_t end) {
    const platform::LengthResult length = fileSystem_.length(handle_);
    raiseIfRefused(Operation::length, length.refusal);
    if (end < length.length) throw RunFailure(code::deviceIoError);
}

void BoardFile::checkWrite(const platform::TransferResult& result, std::size_t count) const {
    if (result.count == count && result.refusal == Refusal::none) return;
    if (result.refusal == Refusal::none) throw RunFailure(code::diskFull);
    throw RunFailure(failureCode(Operation::transfer, transferRefusal(result.refusal, true)));
}

void BoardFile::flush() { raiseIfRefused(Operation::transfer, fileSystem_.flush(handle_)); }

void BoardFile::close() {
    if (!isOpen()) return;
    const platform::FileHandle handle = handle_;
    handle_ = platform::noFile;
    raiseIfRefused(Operation::close, fileSystem_.close(handle));
}

}  // namespace vantelos::files
