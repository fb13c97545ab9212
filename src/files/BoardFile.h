#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Platform.h"

namespace vantelos::files {

// One of the board's data files, open for the run. Both data files open the
// same way and close the same way; they differ only in how they transfer.
class BoardFile {
public:
    explicit BoardFile(platform::FileSystem& fileSystem) : fileSystem_(fileSystem) {}
    BoardFile(const BoardFile&) = delete;
    BoardFile& operator=(const BoardFile&) = delete;
    ~BoardFile();

    // Opens for reading and writing, making the file when it is missing;
    // where access is refused or another program's share or lock is in the
    // way, falls back to writing only, then reading only. Any other refusal,
    // the name's look-up included, ends the open with its code.
    void openForUpdate(std::string_view boardName);
    // Opens an existing file for reading only; false on any refusal, the
    // name's look-up included.
    bool openForReading(std::string_view boardName);

    bool isOpen() const { return handle_ != platform::noFile; }
    platform::FileHandle handle() const { return handle_; }
    platform::FileSystem& fileSystem() { return fileSystem_; }

    // The kind to report for a transfer that the system refused: a write to
    // a file that could be opened for reading only fails for the reason
    // that writing was refused at the open, and likewise for reading.
    platform::Refusal transferRefusal(platform::Refusal kind, bool writing) const;

    // Raises the failure of a read of `count` bytes at `offset` that was
    // refused, or that came back short where the file does not end.
    void checkRead(const platform::TransferResult& result, std::uint64_t offset, std::size_t count);
    // For a read that came back short at `end`: it is the file's end only
    // where the file ends. The length is taken; a read that stopped before
    // it fails with 57, since a clean read inside the file is never short.
    void checkEndOfFile(std::uint64_t end);
    // Raises the failure of a write that was refused or that stored fewer
    // than `count` bytes: 61 where no reason was given.
    void checkWrite(const platform::TransferResult& result, std::size_t count) const;

    // Puts the file's writes on stable storage; a refusal raises the
    // failure of a transfer.
    void flush();

    // Closes the file; it counts as closed even when the close is refused,
    // which raises the close's failure.
    void close();

private:
    platform::FileSystem& fileSystem_;
    platform::FileHandle handle_ = platform::noFile;
    platform::AccessMode mode_ = platform::AccessMode::readWrite;
    platform::Refusal writeRefusal_ = platform::Refusal::none;
    platform::Refusal readRefusal_ = platform::Refusal::none;
};

}  // namespace vantelos::files
