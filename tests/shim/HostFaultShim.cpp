// Preloaded into the real program by the end-to-end tests, to give it file
// system answers that the kernel's own file systems never give:
//
//   VANTELOS_SHIM_FSTAT_EIO=name      fstat of a file named `name` that is
//                                     open for reading and writing fails
//                                     with EIO, as on a failing network or
//                                     FUSE volume;
//   VANTELOS_SHIM_FSTAT_EINTR=name    each fstat of a file named `name` is
//                                     interrupted once (EINTR) before the
//                                     call made again goes through;
//   VANTELOS_SHIM_SHORT_WRITE=name:n  the first write past the end of a file
//                                     named `name` stores n bytes and says
//                                     so; a further write of the rest then
//                                     claims it all stored and stores
//                                     nothing, as a full FAT volume served
//                                     through FUSE was seen to do;
//   VANTELOS_SHIM_STORED_EIO=name:n   the n-th pwrite or append of a file
//                                     named `name`, counted from 1, stores
//                                     all its bytes and then fails with
//                                     EIO, as a network or FUSE volume may;
//   VANTELOS_SHIM_NO_APPEND=1         pwritev2 with RWF_APPEND fails with
//                                     EOPNOTSUPP, as on a kernel or file
//                                     system without it;
//   VANTELOS_SHIM_KILL=before:n       the process is killed (SIGKILL) right
//   VANTELOS_SHIM_KILL=after:n        before, or right after, the n-th
//                                     write (a pwrite, an append with
//                                     pwritev2), cut or flush of a data file
//                                     (shortmsg.dat, users.dat), counted
//                                     from 1: a crash at that point;
//   VANTELOS_SHIM_KILL_FILE=path      the same setting read from the file
//                                     `path` at each of those calls, and
//                                     the file removed right before the
//                                     kill: of all the processes that
//                                     share it, one is killed, once (a
//                                     file server's child serving one
//                                     connection, not the one serving the
//                                     reconnection);
//   VANTELOS_SHIM_LOG=path            each of those calls appends a line to
//                                     `path`: its number, the call, the
//                                     file, and its size and offset;
//   VANTELOS_SHIM_LISTING=dir:call:e[:n]
//                                     the listing of a directory named
//                                     `dir` fails with errno e, from its
//                                     n-th listing on (1 when not given):
//                                     `call` is opendir, as when the open
//                                     or the fstat of the directory that
//                                     opendir makes is refused, or readdir,
//                                     as when the getdents64 that readdir
//                                     makes is refused. EINTR comes once, as
//                                     a signal does, and the call made again
//                                     goes through.
//   VANTELOS_SHIM_REFUSE_ID=call      the identity call `call` (initgroups,
//                                     setgroups, setgid or setuid) fails
//                                     with EPERM, as for a root without the
//                                     capability; with `regain`, setuid(0)
//                                     answers success and does nothing, as
//                                     if root's rights could be taken back.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static_assert(sizeof(struct stat) == sizeof(struct stat64) && sizeof(off_t) == sizeof(off64_t),
              "the 64-bit calls are passed to the plain ones");

namespace {

using FstatCall = int (*)(int, struct stat*);
using PwriteCall = ssize_t (*)(int, const void*, size_t, off_t);
using Pwritev2Call = ssize_t (*)(int, const struct iovec*, int, off_t, int);
using WriteCall = ssize_t (*)(int, const void*, size_t);
using TruncateCall = int (*)(int, off_t);
using SyncCall = int (*)(int);
using OpendirCall = DIR* (*)(const char*);
using ReaddirCall = dirent* (*)(DIR*);
using Readdir64Call = dirent64* (*)(DIR*);
using InitgroupsCall = int (*)(const char*, gid_t);
using SetgroupsCall = int (*)(size_t, const gid_t*);
using SetgidCall = int (*)(gid_t);
using SetuidCall = int (*)(uid_t);

template <typename Call>
Call next(const char* name) {
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

// The last name component of the file that fd is open on, "" when unknown.
std::string nameOf(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[4096];
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
    if (size <= 0) return {};
    target[size] = '\0';
    const char* slash = std::strrchr(target, '/');
    return slash == nullptr ? target : slash + 1;
}

// Whether descriptor fd is open on a file whose last name component is `name`.
bool isNamed(int fd, const char* name) {
    return name != nullptr && *name != '\0' && nameOf(fd) == name;
}

// The first line of the file at `path`, "" when there is none.
std::string settingIn(const char* path) {
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return {};
    char text[64];
    const ssize_t size = ::read(in, text, sizeof text - 1);
    ::close(in);
    if (size <= 0) return {};
    text[size] = '\0';
    return std::string(text, std::strcspn(text, "\n"));
}

// The calls so far that changed a data file or asked for it to be put on
// stable storage.
unsigned long dataFileCalls = 0;

// Counts those calls, and kills the process at the one chosen. Wraps the
// real call: `made` runs it.
template <typename Made>
auto dataFileCall(int fd, const char* call, size_t count, off_t offset, Made made) {
    // Without a log or a kill to make, the call goes straight on: the
    // writer test times the program's own steps around it.
    const auto set = [](const char* setting) {
        const char* value = std::getenv(setting);
        return value != nullptr && *value != '\0';
    };
    if (!set("VANTELOS_SHIM_LOG") && !set("VANTELOS_SHIM_KILL") &&
        !set("VANTELOS_SHIM_KILL_FILE")) {
        return made();
    }
    const std::string name = nameOf(fd);
    if (name != "shortmsg.dat" && name != "users.dat") return made();
    const unsigned long n = ++dataFileCalls;

    if (const char* log = std::getenv("VANTELOS_SHIM_LOG"); log != nullptr && *log != '\0') {
        // Straight to the file, so that a kill right after loses no line.
        char line[160];
        const int size = std::snprintf(line, sizeof line, "%lu %s %s %zu@%lld\n", n, call,
                                       name.c_str(), count, static_cast<long long>(offset));
        const int out = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (out >= 0) {
            static const auto realWrite = next<WriteCall>("write");
            (void)realWrite(out, line, static_cast<size_t>(size));
            ::close(out);
        }
    }
    const char* killFile = std::getenv("VANTELOS_SHIM_KILL_FILE");
    const bool fromFile = killFile != nullptr && *killFile != '\0';
    std::string kill;
    if (fromFile) {
        kill = settingIn(killFile);
    } else if (const char* setting = std::getenv("VANTELOS_SHIM_KILL"); setting != nullptr) {
        kill = setting;
    }
    bool before = false;
    unsigned long at = 0;
    if (const std::size_t colon = kill.find(':'); colon != std::string::npos) {
        before = kill.substr(0, colon) == "before";
        at = std::strtoul(kill.c_str() + colon + 1, nullptr, 10);
    }
    const auto killHere = [&] {
        if (fromFile && ::unlink(killFile) != 0) return;  // another process took it
        ::raise(SIGKILL);
    };
    if (n == at && before) killHere();
    const auto result = made();
    if (n == at && !before) killHere();
    return result;
}

// Whether the last fstat of the file that VANTELOS_SHIM_FSTAT_EINTR names
// was interrupted: the next one then goes through.
bool fstatInterrupted = false;

int fstatWithFaults(FstatCall real, int fd, struct stat* info) {
    if (isNamed(fd, std::getenv("VANTELOS_SHIM_FSTAT_EINTR"))) {
        fstatInterrupted = !fstatInterrupted;
        if (fstatInterrupted) {
            errno = EINTR;
            return -1;
        }
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1 && (flags & O_ACCMODE) == O_RDWR &&
        isNamed(fd, std::getenv("VANTELOS_SHIM_FSTAT_EIO"))) {
        errno = EIO;
        return -1;
    }
    return real(fd, info);
}

struct ClaimedRest {
    bool armed = false;
    bool used = false;
    int fd = -1;
    off_t offset = 0;
    size_t count = 0;
};
ClaimedRest claimed;

// The pwrites of the file that VANTELOS_SHIM_STORED_EIO names, so far.
unsigned long namedWrites = 0;

// Whether this pwrite is the one that VANTELOS_SHIM_STORED_EIO picks.
bool storesThenFails(int fd) {
    const char* setting = std::getenv("VANTELOS_SHIM_STORED_EIO");
    const char* colon = setting == nullptr ? nullptr : std::strchr(setting, ':');
    if (colon == nullptr || !isNamed(fd, std::string(setting, colon).c_str())) return false;
    return ++namedWrites == std::strtoul(colon + 1, nullptr, 10);
}

// A write of `count` bytes at `offset`, or at the end of the file with
// `atEnd`; `real(bytes)` makes it with the first `bytes` of them.
template <typename Real>
ssize_t writeWithFaults(Real real, int fd, size_t count, off_t offset, bool atEnd) {
    if (storesThenFails(fd)) {
        if (real(count) < 0) return -1;
        errno = EIO;
        return -1;
    }
    if (claimed.armed && fd == claimed.fd && offset == claimed.offset && count == claimed.count) {
        claimed.armed = false;
        return static_cast<ssize_t>(count);
    }
    const char* setting = std::getenv("VANTELOS_SHIM_SHORT_WRITE");
    if (!claimed.used && setting != nullptr) {
        const char* colon = std::strchr(setting, ':');
        if (colon != nullptr) {
            const std::string name(setting, colon);
            const size_t stored = std::strtoul(colon + 1, nullptr, 10);
            struct stat info;
            const auto realFstat = next<FstatCall>("fstat");
            if (isNamed(fd, name.c_str()) && realFstat(fd, &info) == 0 &&
                (atEnd || offset >= info.st_size) && stored < count) {
                if (atEnd) offset = info.st_size;
                claimed.used = true;
                const ssize_t moved = real(stored);
                if (moved < 0) return moved;
                claimed = {true, true, fd, offset + moved, count - static_cast<size_t>(moved)};
                return moved;
            }
        }
    }
    return real(count);
}

ssize_t pwriteWithFaults(PwriteCall real, int fd, const void* data, size_t count, off_t offset) {
    return writeWithFaults([&](size_t bytes) { return real(fd, data, bytes, offset); }, fd, count,
                           offset, false);
}

// Only the program's own form: one buffer, appended. A host without the
// append (qemu-user 7.2 has no pwritev2) refuses it before any fault is
// spent on it: the program then makes the write with pwrite, which gets it.
ssize_t pwritev2WithFaults(Pwritev2Call real, int fd, const struct iovec* parts, int count,
                           off_t offset, int flags) {
    if (count != 1 || (flags & RWF_APPEND) == 0) return real(fd, parts, count, offset, flags);
    static int refused = -1;  // errno of the host's refusal, 0 once it appended
    if (refused < 0) {
        const struct iovec nothing { parts[0].iov_base, 0 };
        refused = 0;
        if (real(fd, &nothing, 1, offset, flags) < 0 &&
            (errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
            refused = errno;
        }
    }
    if (refused > 0) {
        errno = refused;
        return -1;
    }
    return writeWithFaults(
        [&](size_t bytes) {
            const struct iovec part { parts[0].iov_base, bytes };
            return real(fd, &part, 1, offset, flags);
        },
        fd, parts[0].iov_len, offset, true);
}

// The listing fault that VANTELOS_SHIM_LISTING asks for.
struct ListingFault {
    std::string directory;
    std::string call;
    int error = 0;
    unsigned long from = 1;
};

bool listingFault(ListingFault& fault) {
    const char* setting = std::getenv("VANTELOS_SHIM_LISTING");
    if (setting == nullptr) return false;
    const std::string text = setting;
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) return false;
    fault.directory = text.substr(0, first);
    fault.call = text.substr(first + 1, second - first - 1);
    char* rest = nullptr;
    fault.error = static_cast<int>(std::strtol(text.c_str() + second + 1, &rest, 10));
    if (*rest == ':') fault.from = std::strtoul(rest + 1, nullptr, 10);
    return true;
}

// The last name component of a path, as given.
std::string lastComponent(const char* path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The listings of the named directory begun so far, and whether the one
// interruption has come.
unsigned long listings = 0;
bool interrupted = false;

// Whether `call` of a listing of the named directory fails now; sets errno.
bool listingFails(const char* call, const std::string& directory) {
    ListingFault fault;
    if (!listingFault(fault) || fault.call != call || directory != fault.directory) return false;
    if (listings < fault.from) return false;
    if (fault.error == EINTR) {
        if (interrupted) return false;
        interrupted = true;
    }
    errno = fault.error;
    return true;
}

// The setting of VANTELOS_SHIM_REFUSE_ID, "" for none.
std::string identitySetting() {
    const char* setting = std::getenv("VANTELOS_SHIM_REFUSE_ID");
    return setting == nullptr ? "" : setting;
}

// Whether the setting names this identity call; then it fails.
bool refusesIdentityCall(const char* call) {
    if (identitySetting() != call) return false;
    errno = EPERM;
    return true;
}

}  // namespace

extern "C" {

DIR* opendir(const char* path) {
    static const auto real = next<OpendirCall>("opendir");
    ListingFault fault;
    if (listingFault(fault) && lastComponent(path) == fault.directory) ++listings;
    if (listingFails("opendir", lastComponent(path))) return nullptr;
    return real(path);
}

dirent* readdir(DIR* listing) {
    static const auto real = next<ReaddirCall>("readdir");
    if (listingFails("readdir", nameOf(::dirfd(listing)))) return nullptr;
    return real(listing);
}

dirent64* readdir64(DIR* listing) {
    static const auto real = next<Readdir64Call>("readdir64");
    if (listingFails("readdir", nameOf(::dirfd(listing)))) return nullptr;
    return real(listing);
}

int initgroups(const char* user, gid_t group) {
    static const auto real = next<InitgroupsCall>("initgroups");
    return refusesIdentityCall("initgroups") ? -1 : real(user, group);
}

int setgroups(size_t size, const gid_t* list) {
    static const auto real = next<SetgroupsCall>("setgroups");
    return refusesIdentityCall("setgroups") ? -1 : real(size, list);
}

int setgid(gid_t group) {
    static const auto real = next<SetgidCall>("setgid");
    return refusesIdentityCall("setgid") ? -1 : real(group);
}

int setuid(uid_t user) {
    static const auto real = next<SetuidCall>("setuid");
    if (user == 0 && identitySetting() == "regain") return 0;
    return refusesIdentityCall("setuid") ? -1 : real(user);
}

int fstat(int fd, struct stat* info) {
    static const auto real = next<FstatCall>("fstat");
    return fstatWithFaults(real, fd, info);
}

// The 64-bit names have the same layout on the hosts that the tests run on.
int fstat64(int fd, struct stat64* info) {
    static const auto real = next<FstatCall>("fstat64");
    return fstatWithFaults(real, fd, reinterpret_cast<struct stat*>(info));
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    static const auto real = next<PwriteCall>("pwrite");
    return dataFileCall(fd, "pwrite", count, offset,
                        [&] { return pwriteWithFaults(real, fd, data, count, offset); });
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
    static const auto real = next<PwriteCall>("pwrite64");
    return dataFileCall(fd, "pwrite", count, offset,
                        [&] { return pwriteWithFaults(real, fd, data, count, offset); });
}

// A host without the append answers before anything is counted or logged.
bool refusesAppend(int flags) {
    const char* off = std::getenv("VANTELOS_SHIM_NO_APPEND");
    if ((flags & RWF_APPEND) == 0 || off == nullptr || std::strcmp(off, "1") != 0) return false;
    errno = EOPNOTSUPP;
    return true;
}

ssize_t pwritev2(int fd, const struct iovec* parts, int count, off_t offset, int flags) {
    static const auto real = next<Pwritev2Call>("pwritev2");
    if (refusesAppend(flags)) return -1;
    return dataFileCall(fd, "pwritev2", count == 1 ? parts[0].iov_len : 0, offset,
                        [&] { return pwritev2WithFaults(real, fd, parts, count, offset, flags); });
}

ssize_t pwritev64v2(int fd, const struct iovec* parts, int count, off64_t offset, int flags) {
    static const auto real = next<Pwritev2Call>("pwritev64v2");
    if (refusesAppend(flags)) return -1;
    return dataFileCall(fd, "pwritev2", count == 1 ? parts[0].iov_len : 0, offset,
                        [&] { return pwritev2WithFaults(real, fd, parts, count, offset, flags); });
}

ssize_t write(int fd, const void* data, size_t count) {
    static const auto real = next<WriteCall>("write");
    return dataFileCall(fd, "write", count, -1, [&] { return real(fd, data, count); });
}

int ftruncate(int fd, off_t length) {
    static const auto real = next<TruncateCall>("ftruncate");
    return dataFileCall(fd, "ftruncate", 0, length, [&] { return real(fd, length); });
}

int ftruncate64(int fd, off64_t length) {
    static const auto real = next<TruncateCall>("ftruncate64");
    return dataFileCall(fd, "ftruncate", 0, length, [&] { return real(fd, length); });
}

int fdatasync(int fd) {
    static const auto real = next<SyncCall>("fdatasync");
    return dataFileCall(fd, "fdatasync", 0, -1, [&] { return real(fd); });
}

int fsync(int fd) {
    static const auto real = next<SyncCall>("fsync");
    return dataFileCall(fd, "fsync", 0, -1, [&] { return real(fd); });
}
}
