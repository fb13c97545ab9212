// The host file system over POSIX calls. This is where errno is sorted into
// the kinds of refusal that the files layer understands.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/BoardName.h"
#include "platform/Platform.h"
#include "platform/posix/PosixErrors.h"

namespace vantelos::platform {

// On this host a handle holds the file descriptor.
struct HostHandle {
    static FileHandle of(int descriptor) { return FileHandle(descriptor); }
    static int descriptor(FileHandle file) { return static_cast<int>(file.value_); }
};

namespace {

using posix::classify;

int fdOf(FileHandle file) { return HostHandle::descriptor(file); }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
        };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isThereButNoPlainFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The exact name when it is there, else the first entry in byte order that
// matches without regard to case, else the name as written.
std::string matchComponent(const std::string& directory, const std::string& component) {
    const std::string exact = directory + "/" + component;
    if (exists(exact)) return component;
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return component;
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(listing)) {
        if (sameIgnoringCase(entry->d_name, component)) matches.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    if (matches.empty()) return component;
    return *std::min_element(matches.begin(), matches.end());
}

class HostFileSystem final : public FileSystem {
public:
    explicit HostFileSystem(std::string root) : root_(std::move(root)) {}

    std::string resolve(std::string_view boardName) override {
        std::string path = root_;
        for (const std::string_view component : boardNameComponents(boardName)) {
            if (!component.empty()) path += "/" + matchComponent(path, std::string(component));
        }
        // Names in the working directory stay relative, as the board writes them.
        return root_ == "." && path.size() > 2 ? path.substr(2) : path;
    }

    OpenResult open(const std::string& path, AccessMode mode) override {
        int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        switch (mode) {
            case AccessMode::readOnly: flags |= O_RDONLY; break;
            case AccessMode::writeOnly: flags |= O_WRONLY; break;
            case AccessMode::readWrite: flags |= O_RDWR; break;
        }
        int fd;
        do {
            fd = ::open(path.c_str(), flags);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int error = errno;
            if (error == ENOENT && !isDirectory(parentOf(path))) {
                return {noFile, Refusal::missingDirectory, error};
            }
            // What is there decides, not how the open failed: a socket gives
            // ENXIO, a device without its driver ENODEV, a directory EISDIR.
            if (error != ENOENT && isThereButNoPlainFile(path)) {
                return {noFile, Refusal::notPlainFile, error};
            }
            return {noFile, classify(error, Call::open), error};
        }
        // The board's files are plain files: a directory, a device, a pipe or
        // a socket under one of their names is refused, whatever the access.
        // A refused fstat is refused like the open itself: taking it for
        // "no plain file" would fall back to narrower access.
        struct stat info;
        if (::fstat(fd, &info) != 0) {
            const int error = errno;
            ::close(fd);
            return {noFile, classify(error, Call::open), error};
        }
        if (!S_ISREG(info.st_mode)) {
            const int error = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
            ::close(fd);
            return {noFile, Refusal::notPlainFile, error};
        }
        // O_NONBLOCK only kept a pipe from holding up the open: it means
        // nothing for the regular file that this is.
        return {HostHandle::of(fd), Refusal::none};
    }

    Refusal create(const std::string& path) override {
        int fd;
        do {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            // Someone else made it in the meantime: it exists, which is all we asked.
            if (errno == EEXIST) return Refusal::none;
            return classify(errno, Call::create);
        }
        ::close(fd);
        return Refusal::none;
    }

    LengthResult length(FileHandle file) override {
        struct stat info;
        if (::fstat(fdOf(file), &info) != 0) return {0, classify(errno, Call::other), errno};
        return {static_cast<std::uint64_t>(info.st_size), Refusal::none, 0};
    }

    LengthResult endOf(FileHandle file) override {
        const off_t end = ::lseek(fdOf(file), 0, SEEK_END);
        if (end < 0) return {0, classify(errno, Call::other), errno};
        return {static_cast<std::uint64_t>(end), Refusal::none, 0};
    }

    // Continues a partial read until it is whole, meets the end of the
    // file, or is refused; an interrupted call is simply made again.
    TransferResult readAt(FileHandle file, std::uint64_t offset, void* buffer,
                          std::size_t count) override {
        TransferResult result;
        while (result.count < count) {
            const std::uint64_t at = offset + result.count;
            if (at > static_cast<std::uint64_t>(LLONG_MAX) - count) {
                result.refusal = Refusal::badPosition;
                result.systemError = EOVERFLOW;
                break;
            }
            const ssize_t moved = ::pread(fdOf(file), static_cast<char*>(buffer) + result.count,
                                          count - result.count, static_cast<off_t>(at));
            if (moved < 0) {
                if (errno == EINTR) continue;
                result.systemError = errno;
                result.refusal = classify(errno, Call::transfer);
                break;
            }
            if (moved == 0) break;
            result.count += static_cast<std::size_t>(moved);
        }
        return result;
    }

    // One transfer: a short count is final. Sending the rest in a further
    // call could be answered with a full count that stored nothing (seen on
    // a full FAT volume through FUSE), leaving a record half-written behind
    // a report of success. Only a call that was interrupted before it stored
    // anything is made again.
    TransferResult writeAt(FileHandle file, std::uint64_t offset, const void* data,
                           std::size_t count) override {
        if (offset > static_cast<std::uint64_t>(LLONG_MAX) - count) {
            return {0, Refusal::badPosition, EOVERFLOW};
        }
        for (;;) {
            const ssize_t moved = ::pwrite(fdOf(file), data, count, static_cast<off_t>(offset));
            if (moved >= 0) return {static_cast<std::size_t>(moved), Refusal::none, 0};
            const int error = errno;
            if (error != EINTR) return {0, classify(error, Call::transfer), error};
        }
    }

    // pwritev2 with RWF_APPEND (Linux 4.16 on) writes at the end under the
    // same lock as another process's O_APPEND write. A kernel or file system
    // that does not offer it (EOPNOTSUPP, EINVAL for an unknown flag, ENOSYS
    // for no pwritev2 at all) gets a pwrite at `end` instead, from then on.
    TransferResult appendAt(FileHandle file, std::uint64_t end, const void* data,
                            std::size_t count) override {
#ifdef RWF_APPEND
        if (appends_ && end <= static_cast<std::uint64_t>(LLONG_MAX) - count) {
            iovec bytes{const_cast<void*>(data), count};
            for (;;) {
                const ssize_t moved =
                    ::pwritev2(fdOf(file), &bytes, 1, static_cast<off_t>(end), RWF_APPEND);
                if (moved >= 0) return {static_cast<std::size_t>(moved), Refusal::none, 0};
                const int error = errno;
                if (error == EINTR) continue;
                if (error == EOPNOTSUPP || error == EINVAL || error == ENOSYS) break;
                return {0, classify(error, Call::transfer), error};
            }
            appends_ = false;
        }
#endif
        return writeAt(file, end, data, count);
    }

    Refusal truncate(FileHandle file, std::uint64_t length) override {
        if (length > static_cast<std::uint64_t>(LLONG_MAX)) return Refusal::badPosition;
        int result;
        do {
            result = ::ftruncate(fdOf(file), static_cast<off_t>(length));
        } while (result != 0 && errno == EINTR);
        return result == 0 ? Refusal::none : classify(errno, Call::other);
    }

    Refusal flush(FileHandle file) override {
        int result;
        do {
            result = ::fdatasync(fdOf(file));
        } while (result != 0 && errno == EINTR);
        if (result == 0) return Refusal::none;
        // A file system that cannot sync (some FUSE and network mounts) has
        // nothing more to offer: the data is as stored as it will get.
        if (errno == EINVAL || errno == ENOTSUP || errno == ENOSYS) return Refusal::none;
        return classify(errno, Call::transfer);
    }

    Refusal close(FileHandle file) override {
        // After an interrupted close the descriptor is gone on this host, so
        // it is not retried.
        if (::close(fdOf(file)) == 0 || errno == EINTR) return Refusal::none;
        return classify(errno, Call::other);
    }

private:
    std::string root_;
    bool appends_ = true;  // until the host refuses an append
};

}  // namespace

std::string systemErrorText(int systemError) { return std::strerror(systemError); }

DirectoryCheck checkDirectory(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return {classify(errno, Call::open), errno};
    if (!S_ISDIR(info.st_mode)) return {Refusal::missingDirectory, ENOTDIR};
    return {};
}

char hostPathSeparator() { return '/'; }

bool hostTakesSlashOptions() { return false; }

std::unique_ptr<FileSystem> makeHostFileSystem(std::string root) {
    return std::make_unique<HostFileSystem>(std::move(root));
}

}  // namespace vantelos::platform
