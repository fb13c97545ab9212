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
#include <sys/statvfs.h>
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
using posix::uninterrupted;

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

int statOf(const std::string& path, struct stat& info) {
    return uninterrupted([&] { return ::stat(path.c_str(), &info); });
}

bool isDirectory(const std::string& path) {
    struct stat info;
    return statOf(path, info) == 0 && S_ISDIR(info.st_mode);
}

bool isThereButNoPlainFile(const std::string& path) {
    struct stat info;
    return statOf(path, info) == 0 && !S_ISREG(info.st_mode);
}

std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The system's error number for a name that is there but no plain file.
int noPlainFileError(const struct stat& info) { return S_ISDIR(info.st_mode) ? EISDIR : ENODEV; }

// How a name that could not be opened, or its status not taken, is refused.
OpenResult refusedOpen(const std::string& path, int error) {
    if (error == ENOENT && !isDirectory(parentOf(path))) {
        return {noFile, Refusal::missingDirectory, error};
    }
    return {noFile, classify(error, Call::open), error};
}

// The entries of `directory` that match `component` without regard to
// case, from a listing that ended cleanly; a listing that a signal
// interrupted is made again from the start.
ComponentMatch listingMatch(const std::string& directory, const std::string& component) {
    for (;;) {
        DIR* listing = ::opendir(directory.c_str());
        if (listing == nullptr) {
            const int error = errno;
            if (error == EINTR) continue;
            // The directory itself is not there: nothing in it can be.
            if (error == ENOENT || error == ENOTDIR) return {component, false};
            return {component, false, classify(error, Call::open), error};
        }
        std::vector<std::string> matches;
        int error = 0;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(listing);
            if (entry == nullptr) {
                error = errno;
                break;
            }
            if (sameIgnoringCase(entry->d_name, component)) matches.emplace_back(entry->d_name);
        }
        ::closedir(listing);
        if (error == EINTR) continue;
        if (error != 0) return {component, false, classify(error, Call::open), error};
        if (matches.empty()) return {component, false};
        return {*std::min_element(matches.begin(), matches.end())};
    }
}

// The exact name when it is there, else the first entry in byte order that
// matches without regard to case, else the name as written. Only a listing
// can say that nothing matches: a refused look-up of the exact name, or a
// listing that fails, refuses the component.
ComponentMatch matchComponent(const std::string& directory, const std::string& component) {
    struct stat info;
    const std::string exact = directory + "/" + component;
    if (uninterrupted([&] { return ::lstat(exact.c_str(), &info); }) == 0) return {component};
    // Only a missing name says that it is not there as written; a directory
    // on its way that is no directory says that nothing is.
    const int error = errno;
    if (error == ENOTDIR) return {component, false};
    if (error != ENOENT) return {component, false, classify(error, Call::open), error};
    return listingMatch(directory, component);
}

class HostFileSystem final : public FileSystem {
public:
    explicit HostFileSystem(std::string root) : root_(std::move(root)) {}

    ResolveResult resolve(std::string_view boardName) override {
        ResolveResult result;
        std::string path = root_;
        // Past a component that is not there, or that was refused, nothing
        // is looked up: the rest is kept as written.
        bool lookUp = true;
        for (const std::string_view component : boardNameComponents(boardName)) {
            if (component.empty()) continue;
            std::string name(component);
            if (lookUp) {
                ComponentMatch match = matchComponent(path, name);
                result.refusal = match.refusal;
                result.systemError = match.systemError;
                lookUp = match.there;
                name = std::move(match.name);
            }
            path += "/" + name;
        }
        // Names in the working directory stay relative, as the board writes them.
        result.path = root_ == "." && path.size() > 2 ? path.substr(2) : path;
        return result;
    }

    OpenResult open(const std::string& path, AccessMode mode) override {
        // The board's files are plain files: a directory, a device, a pipe or
        // a socket under one of their names is refused, whatever the access,
        // and before it is opened, so that no device is ever opened. A link
        // is followed: a board may keep its data elsewhere.
        struct stat info;
        if (statOf(path, info) != 0) {
            const int error = errno;
            return refusedOpen(path, error);
        }
        if (!S_ISREG(info.st_mode)) return {noFile, Refusal::notPlainFile, noPlainFileError(info)};

        int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        switch (mode) {
            case AccessMode::readOnly: flags |= O_RDONLY; break;
            case AccessMode::writeOnly: flags |= O_WRONLY; break;
            case AccessMode::readWrite: flags |= O_RDWR; break;
        }
        const int fd = uninterrupted([&] { return ::open(path.c_str(), flags); });
        if (fd < 0) {
            const int error = errno;
            // Swapped since the look: what is there decides, not how the
            // open failed (a socket gives ENXIO, a directory EISDIR).
            if (error != ENOENT && isThereButNoPlainFile(path)) {
                return {noFile, Refusal::notPlainFile, error};
            }
            return refusedOpen(path, error);
        }
        // The same check on what was opened, against a swap since the look.
        // A refused fstat is refused like the open itself: taking it for
        // "no plain file" would fall back to narrower access.
        if (uninterrupted([&] { return ::fstat(fd, &info); }) != 0) {
            const int error = errno;
            ::close(fd);
            return {noFile, classify(error, Call::open), error};
        }
        if (!S_ISREG(info.st_mode)) {
            ::close(fd);
            return {noFile, Refusal::notPlainFile, noPlainFileError(info)};
        }
        // O_NONBLOCK only kept a pipe swapped in from holding up the open: it
        // means nothing for the regular file that this is.
        return {HostHandle::of(fd), Refusal::none};
    }

    Refusal create(const std::string& path) override {
        const int fd = uninterrupted([&] {
            return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        });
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
        if (uninterrupted([&] { return ::fstat(fdOf(file), &info); }) != 0) {
            const int error = errno;
            return {0, classify(error, Call::length), error};
        }
        return {static_cast<std::uint64_t>(info.st_size), Refusal::none, 0};
    }

    LengthResult endOf(FileHandle file) override {
        const off_t end = ::lseek(fdOf(file), 0, SEEK_END);
        if (end < 0) return {0, classify(errno, Call::length), errno};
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
        const int result =
            uninterrupted([&] { return ::ftruncate(fdOf(file), static_cast<off_t>(length)); });
        return result == 0 ? Refusal::none : classify(errno, Call::other);
    }

    Refusal flush(FileHandle file) override {
        const int result = uninterrupted([&] { return ::fdatasync(fdOf(file)); });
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
    if (statOf(path, info) != 0) {
        const int error = errno;
        return {classify(error, Call::open), error};
    }
    if (!S_ISDIR(info.st_mode)) return {Refusal::missingDirectory, ENOTDIR};
    return {};
}

WriteCheck checkWritable(const std::string& path) {
    struct statvfs mounted {};
    if (uninterrupted([&] { return ::statvfs(path.c_str(), &mounted); }) == 0 &&
        (mounted.f_flag & ST_RDONLY) != 0) {
        return {Refusal::writeProtected, EROFS};
    }
    // As the run's open decides: by the effective user and groups.
    const int writable =
        uninterrupted([&] { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS); });
    if (writable == 0) return {};
    const int error = errno;
    return {classify(error, Call::open), error};
}

bool nameIsTaken(const std::string& path) {
    struct stat info;
    return uninterrupted([&] { return ::lstat(path.c_str(), &info); }) == 0;
}

char hostPathSeparator() { return '/'; }

bool hostTakesSlashOptions() { return false; }

std::unique_ptr<FileSystem> makeHostFileSystem(std::string root) {
    return std::make_unique<HostFileSystem>(std::move(root));
}

}  // namespace vantelos::platform
