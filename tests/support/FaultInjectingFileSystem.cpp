/*
 * Runs file operations against the real file system, or answers them from planned faults, and logs
 * what the caller was told. An operation first goes through begin(), which runs the action set for
 * its number, adds the log entry and looks up the fault; the operation then fills in the rest of
 * the entry. The log's length is the counter, so a number follows from the entries before it.
 * length() and endOf() share one path, as do writeAt() and appendAt(). Handles are tied to paths
 * from open() to close().
 */
#include "support/FaultInjectingFileSystem.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace vantelos::testing {

using platform::FileHandle;
using platform::Refusal;

std::string_view operationName(FileOperation operation) {
    switch (operation) {
        case FileOperation::open: return "open";
        case FileOperation::create: return "create";
        case FileOperation::length: return "length";
        case FileOperation::readAt: return "readAt";
        case FileOperation::writeAt: return "writeAt";
        case FileOperation::truncate: return "truncate";
        case FileOperation::flush: return "flush";
        case FileOperation::close: return "close";
    }
    // Reached only for a value outside the enumeration.
    return "unknown";
}

std::pair<LoggedOperation&, std::optional<Fault>> FaultInjectingFileSystem::begin(
    FileOperation operation, FileHandle file) {
    // The entry is not in the log yet, so the coming number is the size plus one: with four
    // entries, the action for 5 runs. An action must not use this object for file operations,
    // since they would find the same action again.
    if (const auto act = actions_.find(log_.size() + 1); act != actions_.end()) act->second();
    // A reference into a vector: it holds only until the next entry is added, so callers finish
    // with it within their own operation.
    LoggedOperation& entry = log_.emplace_back();
    entry.number = log_.size();
    entry.operation = operation;
    entry.handle = file;
    if (const auto known = openPaths_.find(file); known != openPaths_.end()) {
        entry.path = known->second;
    }
    std::optional<Fault> fault;
    if (const auto planned = faults_.find(entry.number); planned != faults_.end()) {
        fault = planned->second;
        entry.injected = true;
        // The entry is in the log before a throw, so the operation still takes up its number.
        // Neither the real call nor the remaining fields of the entry follow.
        switch (fault->throws) {
            case Fault::Throw::nothing: break;
            case Fault::Throw::outOfMemory: throw std::bad_alloc();
            case Fault::Throw::other: throw std::logic_error("injected");
        }
    }
    return {entry, fault};
}

platform::ResolveResult FaultInjectingFileSystem::resolve(std::string_view boardName) {
    platform::ResolveResult result = real_.resolve(boardName);
    // The count goes up on each call, planned refusal or not.
    if (const auto refused = refusedResolves_.find(++resolves_);
        refused != refusedResolves_.end()) {
        result.refusal = refused->second;
    }
    return result;
}

platform::OpenResult FaultInjectingFileSystem::open(const std::string& path,
                                                    platform::AccessMode mode) {
    auto [entry, fault] = begin(FileOperation::open, platform::noFile);
    entry.path = path;
    entry.mode = mode;
    const platform::OpenResult result =
        fault ? platform::OpenResult{platform::noFile, fault->kind} : real_.open(path, mode);
    entry.handle = result.handle;
    entry.refusal = result.refusal;
    // Later operations on the handle take their path from here. Assigning replaces the path of a
    // handle value that is given out again.
    if (result.handle != platform::noFile) openPaths_[result.handle] = path;
    return result;
}

Refusal FaultInjectingFileSystem::create(const std::string& path) {
    auto [entry, fault] = begin(FileOperation::create, platform::noFile);
    entry.path = path;
    entry.refusal = fault ? fault->kind : real_.create(path);
    return entry.refusal;
}

platform::LengthResult FaultInjectingFileSystem::length(FileHandle file) {
    return lengthOf(file, &platform::FileSystem::length);
}

platform::LengthResult FaultInjectingFileSystem::endOf(FileHandle file) {
    return lengthOf(file, &platform::FileSystem::endOf);
}

// `real` picks the member to call on the real file system. A planned fault answers with length 0
// and leaves the real one uncalled.
platform::LengthResult FaultInjectingFileSystem::lengthOf(
    FileHandle file, platform::LengthResult (platform::FileSystem::*real)(FileHandle)) {
    auto [entry, fault] = begin(FileOperation::length, file);
    const platform::LengthResult result =
        fault ? platform::LengthResult{0, fault->kind} : (real_.*real)(file);
    entry.refusal = result.refusal;
    return result;
}

platform::TransferResult FaultInjectingFileSystem::readAt(FileHandle file, std::uint64_t offset,
                                                          void* buffer, std::size_t count) {
    auto [entry, fault] = begin(FileOperation::readAt, file);
    entry.offset = offset;
    entry.size = count;
    // A numbered fault comes first. The limit itself passes: with longerThan at 512, a read of 512
    // goes through and one of 513 gets the fault.
    if (!fault && longReads_ && count > longReads_->longerThan) {
        fault = Fault{longReads_->kind, {}};
        entry.injected = true;
    }
    platform::TransferResult result;
    if (!fault) {
        result = real_.readAt(file, offset, buffer, count);
    } else if (fault->kind == Refusal::none) {
        // A read that comes back short, unrefused, wherever it is.
        result =
            real_.readAt(file, offset, buffer, std::min(fault->storedBytes.value_or(0), count));
    } else {
        result = {0, fault->kind};
    }
    entry.count = result.count;
    entry.refusal = result.refusal;
    return result;
}

platform::TransferResult FaultInjectingFileSystem::writeAt(FileHandle file, std::uint64_t offset,
                                                           const void* data, std::size_t count) {
    return write(file, offset, data, count, false);
}

platform::TransferResult FaultInjectingFileSystem::appendAt(FileHandle file, std::uint64_t end,
                                                            const void* data, std::size_t count) {
    return write(file, end, data, count, true);
}

platform::TransferResult FaultInjectingFileSystem::write(FileHandle file, std::uint64_t offset,
                                                         const void* data, std::size_t count,
                                                         bool atEnd) {
    const auto real = [&](std::size_t size) {
        return atEnd ? real_.appendAt(file, offset, data, size)
                     : real_.writeAt(file, offset, data, size);
    };
    auto [entry, fault] = begin(FileOperation::writeAt, file);
    entry.offset = offset;
    entry.atEnd = atEnd;
    entry.size = count;
    entry.bytes.assign(static_cast<const char*>(data), count);
    platform::TransferResult result;
    // Only a write of exactly the remaining bytes, at the expected offset on the same handle,
    // matches. It goes before a planned fault, and the claim is used up by it.
    const bool restOfAShortWrite = claimedRest_ && claimedRest_->file == file &&
                                   claimedRest_->offset == offset && claimedRest_->count == count;
    if (restOfAShortWrite) {
        claimedRest_.reset();
        result = {count, Refusal::none};
    } else if (!fault) {
        result = real(count);
    } else {
        // The part that the fault lets through really reaches the file, as
        // it would on a disk that fills up in the middle of a write.
        const std::size_t stored = std::min(fault->storedBytes.value_or(0), count);
        if (stored > 0) result = real(stored);
        // Taken before reportsNothing clears the count, so the log still shows what reached the
        // file.
        entry.stored = result.count;
        // A refusal by the real file system outranks the planned one.
        if (result.refusal == Refusal::none) result.refusal = fault->kind;
        if (fault->reportsNothing) result.count = 0;
        // Worked out from the reported count: of 100 bytes at offset 200 with 40 stored, the rest
        // is 60 bytes at 240. With reportsNothing the count is 0 by now, so the rest is all 100 at
        // 200.
        if (fault->claimsTheRest && result.count < count) {
            claimedRest_ = Rest{file, offset + result.count, count - result.count};
        }
    }
    // A claimed rest keeps `stored` at 0 although the count says that all of it was written.
    if (!fault && !restOfAShortWrite) entry.stored = result.count;
    entry.count = result.count;
    entry.refusal = result.refusal;
    return result;
}

Refusal FaultInjectingFileSystem::truncate(FileHandle file, std::uint64_t length) {
    auto [entry, fault] = begin(FileOperation::truncate, file);
    entry.offset = length;
    entry.refusal = fault ? fault->kind : real_.truncate(file, length);
    return entry.refusal;
}

Refusal FaultInjectingFileSystem::flush(FileHandle file) {
    auto [entry, fault] = begin(FileOperation::flush, file);
    entry.refusal = fault ? fault->kind : real_.flush(file);
    return entry.refusal;
}

Refusal FaultInjectingFileSystem::close(FileHandle file) {
    // A fault that throws leaves here, before the real close, so the real file stays open and its
    // path stays known.
    auto [entry, fault] = begin(FileOperation::close, file);
    // The handle is gone after a close whatever the result, so a refused
    // close still closes the real file.
    const Refusal real = real_.close(file);
    openPaths_.erase(file);
    entry.refusal = fault ? fault->kind : real;
    return entry.refusal;
}

}  // namespace vantelos::testing
