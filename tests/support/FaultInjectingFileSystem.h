#pragma once

// A file system that passes every call to a real one, numbers and logs the
// file operations, and fails the ones that a test names. Resolving a name is
// not a file operation: it is neither counted nor logged with them, and is
// refused by its own count.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace vantelos::platform {

// A handle's value belongs to the host; a failure message only says whether it is one.
inline std::ostream& operator<<(std::ostream& out, const FileHandle& file) {
    return out << (file == noFile ? "(no file)" : "(a handle)");
}

}  // namespace vantelos::platform

namespace vantelos::testing {

enum class FileOperation { open, create, length, readAt, writeAt, truncate, flush, close };
std::string_view operationName(FileOperation operation);

struct LoggedOperation {
    std::size_t number = 0;  // counts from 1
    FileOperation operation = FileOperation::open;
    // The path given, or for an operation on a handle the path it was opened with.
    std::string path;
    // The handle used; for an open, the handle returned (noFile when refused).
    platform::FileHandle handle = platform::noFile;
    platform::AccessMode mode = platform::AccessMode::readOnly;  // open only
    std::uint64_t offset = 0;  // readAt and writeAt; the new length for truncate
    bool atEnd = false;        // writeAt: an append, at the end, which `offset` expected
    std::size_t size = 0;      // bytes asked for
    std::string bytes;         // writeAt: the bytes given
    std::size_t count = 0;     // readAt and writeAt: the bytes moved, as reported
    std::size_t stored = 0;    // writeAt: the bytes that really reached the file
    platform::Refusal refusal = platform::Refusal::none;  // what the caller was told
    bool injected = false;
};

struct Fault {
    platform::Refusal kind = platform::Refusal::otherRefusal;
    // A write first hands this many bytes to the real file, then stops with
    // `kind`; with Refusal::none it just reports the short count. A read
    // with Refusal::none reads this many bytes and reports no refusal.
    std::optional<std::size_t> storedBytes;
    // A write that stored part: a further write of the rest is answered
    // with a full count and stores nothing, as a full volume served through
    // FUSE was seen to do.
    bool claimsTheRest = false;
    // Stored, then refused: the write reports no byte stored, whatever of
    // it reached the file, as a call that fails after the bytes went out
    // (a network or FUSE file system answering EIO).
    bool reportsNothing = false;
    // Instead of answering, the operation throws: as when memory runs out
    // inside it, or something the program does not expect goes wrong.
    enum class Throw { nothing, outOfMemory, other };
    Throw throws = Throw::nothing;
};

class FaultInjectingFileSystem final : public platform::FileSystem {
public:
    explicit FaultInjectingFileSystem(platform::FileSystem& real) : real_(real) {}

    // Fails operation `number` (counting from 1) instead of performing it.
    void failOperation(std::size_t number, Fault fault) { faults_[number] = fault; }
    // Runs `act` right before operation `number` (counting from 1): another
    // program's write to a file, say.
    void beforeOperation(std::size_t number, std::function<void()> act) {
        actions_[number] = std::move(act);
    }
    // Refuses, with `kind`, every read of more than `bytes` bytes that no
    // numbered fault is planned for, wherever it comes in the run.
    void refuseReadsLongerThan(std::size_t bytes, platform::Refusal kind) {
        longReads_ = LongReads{bytes, kind};
    }

    // Refuses resolve `number` (counting from 1, apart from the operations)
    // with `kind`, as where the listing of its directory failed. The path
    // is the real one, so that a caller that opened it anyway would show.
    void refuseResolve(std::size_t number, platform::Refusal kind) {
        refusedResolves_[number] = kind;
    }

    std::size_t operationCount() const { return log_.size(); }
    const std::vector<LoggedOperation>& log() const { return log_; }
    std::size_t resolveCount() const { return resolves_; }

    platform::ResolveResult resolve(std::string_view boardName) override;
    platform::OpenResult open(const std::string& path, platform::AccessMode mode) override;
    platform::Refusal create(const std::string& path) override;
    platform::LengthResult length(platform::FileHandle file) override;
    // Logged, counted and failed as a length.
    platform::LengthResult endOf(platform::FileHandle file) override;
    platform::TransferResult readAt(platform::FileHandle file, std::uint64_t offset, void* buffer,
                                    std::size_t count) override;
    platform::TransferResult writeAt(platform::FileHandle file, std::uint64_t offset,
                                     const void* data, std::size_t count) override;
    // Logged, counted and failed as a writeAt, with atEnd set.
    platform::TransferResult appendAt(platform::FileHandle file, std::uint64_t end,
                                      const void* data, std::size_t count) override;
    platform::Refusal truncate(platform::FileHandle file, std::uint64_t length) override;
    platform::Refusal flush(platform::FileHandle file) override;
    platform::Refusal close(platform::FileHandle file) override;

private:
    // Logs the next operation and returns it with the fault planned for it.
    std::pair<LoggedOperation&, std::optional<Fault>> begin(FileOperation operation,
                                                            platform::FileHandle file);
    // Either way of taking the length, as `real` takes it.
    platform::LengthResult lengthOf(
        platform::FileHandle file,
        platform::LengthResult (platform::FileSystem::*real)(platform::FileHandle));
    // A write at `offset`, or at the end.
    platform::TransferResult write(platform::FileHandle file, std::uint64_t offset,
                                   const void* data, std::size_t count, bool atEnd);

    platform::FileSystem& real_;
    std::map<std::size_t, Fault> faults_;
    std::map<std::size_t, std::function<void()>> actions_;
    struct LongReads {
        std::size_t longerThan;
        platform::Refusal kind;
    };
    std::optional<LongReads> longReads_;
    std::map<std::size_t, platform::Refusal> refusedResolves_;
    std::size_t resolves_ = 0;
    std::vector<LoggedOperation> log_;
    std::map<platform::FileHandle, std::string> openPaths_;
    struct Rest {
        platform::FileHandle file;
        std::uint64_t offset;
        std::size_t count;
    };
    std::optional<Rest> claimedRest_;
};

}  // namespace vantelos::testing
