#pragma once

// The program's only view of the operating system. Everything below src/pass,
// src/files and src/report goes through these interfaces, so that tests can
// lay a fault-injecting or capturing layer over the real one.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vantelos::platform {

// Why the system refused an operation. The files layer maps each kind to the
// failure code of the operation that met it.
// clang-format 14 cannot lay out an enumeration with an attribute.
// clang-format off
enum class [[nodiscard]] Refusal {
    none,
    missingFile,
    missingDirectory,
    sharingConflict,
    directoryFull,
    diskFull,
    writeProtected,
    accessDenied,  // no right to the access asked for, or a handle without it
    notReady,
    mediaError,
    deviceUnavailable,
    deviceFault,  // the drive reports a write fault
    ioError,
    outOfMemory,
    badPosition,   // the offset itself was refused (beyond what the file can address)
    notPlainFile,  // a directory, a device, a pipe or a socket under the file's name
    otherRefusal,
};
// clang-format on

// The system's own text for one of its error numbers, as it words it.
std::string systemErrorText(int systemError);

enum class AccessMode { readOnly, writeOnly, readWrite };

// An open file as the host knows it. Each host keeps its own value in it (a
// descriptor on one, a HANDLE on another) and alone can make or read one;
// code above the seam only hands it back, compares it and checks it against
// noFile.
class FileHandle {
public:
    constexpr FileHandle() = default;
    friend constexpr bool operator==(const FileHandle&, const FileHandle&) = default;
    friend constexpr auto operator<=>(const FileHandle&, const FileHandle&) = default;

private:
    friend struct HostHandle;  // defined once, by the host's own file system
    constexpr explicit FileHandle(std::intptr_t value) : value_(value) {}
    std::intptr_t value_ = -1;
};
inline constexpr FileHandle noFile{};

// `systemError` is the host's own error number at a refusal (errno, or
// GetLastError(); 0 when there is none), for programs that show the
// system's reason to the user.
struct [[nodiscard]] OpenResult {
    FileHandle handle = noFile;
    Refusal refusal = Refusal::none;
    int systemError = 0;
};

struct [[nodiscard]] LengthResult {
    std::uint64_t length = 0;
    Refusal refusal = Refusal::none;
    int systemError = 0;
};

// A transfer moves `count` bytes, fewer when it meets the end of the file
// (read) or stops part-way (write). `refusal` tells why a transfer stopped
// short; a read that meets the end of the file is not refused. What a
// refused write may have stored is not the host's to say: the files layer
// decides it from the kind of refusal alone.
struct [[nodiscard]] TransferResult {
    std::size_t count = 0;
    Refusal refusal = Refusal::none;
    int systemError = 0;
};

// A board name as a host path. When the name could not be looked up,
// `refusal` and `systemError` say why, and `path` is the name as far as it
// was found and the rest as written, for messages alone: nothing may be
// opened or made under it.
struct [[nodiscard]] ResolveResult {
    std::string path;
    Refusal refusal = Refusal::none;
    int systemError = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Turns a board name such as "data\users.dat" into a host path: '\' is
    // the separator and each component matches without regard to case: the
    // name as written where it is there, else the entry of its directory
    // that matches, spelt as on disk. A component that nothing matches is
    // kept as written, but only after a listing that ended cleanly. Any
    // other answer (a look-up refused for another reason than "not there",
    // a listing that could not be made or stopped with an error) refuses
    // the name.
    virtual ResolveResult resolve(std::string_view boardName) = 0;

    // Opens an existing regular file, with no locking of any kind. Anything
    // else under the name (a directory, a device, a pipe, a socket) is
    // refused as notPlainFile; where the host can tell beforehand, it is
    // never opened.
    virtual OpenResult open(const std::string& path, AccessMode mode) = 0;
    // Creates an empty file that does not exist yet; the file is left closed.
    virtual Refusal create(const std::string& path) = 0;
    virtual LengthResult length(FileHandle file) = 0;
    // The same length, as the offset of the file's end, without a query of
    // its status: on Linux 6.13 and later such a query makes the next write
    // stamp the file's times afresh, an update of its metadata that costs
    // the write about three times as much. For the checks around each copy.
    virtual LengthResult endOf(FileHandle file) = 0;
    virtual TransferResult readAt(FileHandle file, std::uint64_t offset, void* buffer,
                                  std::size_t count) = 0;
    virtual TransferResult writeAt(FileHandle file, std::uint64_t offset, const void* data,
                                   std::size_t count) = 0;
    // The same transfer at the end of the file, wherever the end is when the
    // write is made, in one step that another program's append cannot come
    // into: its bytes land before or after these, never under them. `end`
    // is where the caller takes the end to be; a host or file system that
    // offers no such step writes there, as writeAt does. Either way the
    // caller learns where the bytes went only by taking the length.
    virtual TransferResult appendAt(FileHandle file, std::uint64_t end, const void* data,
                                    std::size_t count) = 0;
    // Cuts a file back to `length` bytes.
    virtual Refusal truncate(FileHandle file, std::uint64_t length) = 0;
    // Puts what was written to the file on stable storage. A file system
    // that cannot do that is counted as having done it.
    virtual Refusal flush(FileHandle file) = 0;
    // The handle is gone afterwards, whatever the result.
    virtual Refusal close(FileHandle file) = 0;
};

class Console {
public:
    virtual ~Console() = default;

    // Output errors are not reported: console output never ends a run.
    virtual void writeOut(std::string_view bytes) = 0;
    // Standard error, for what is said about the command line; the run's
    // own lines all go to standard output.
    virtual void writeErr(std::string_view bytes) = 0;
    virtual bool stdinIsTerminal() = 0;
    virtual bool stdoutIsTerminal() = 0;
    // Pauses briefly, discards waiting keys, and waits for one key press
    // without echo; returns at once when the terminal cannot be read.
    virtual void awaitKeyPress() = 0;
};

// Process-wide signal handling, kept behind the seam as well.
class Signals {
public:
    virtual ~Signals() = default;

    // A write that fails (to a lost console, past a file-size limit) comes
    // back as a failed or short write, for the run to report, instead of
    // ending the process.
    virtual void letFailingWritesReport() = 0;
    // Defers the interrupt signals until releaseInterrupts; default actions
    // stay in force and a pending signal acts as soon as it is released.
    virtual void holdInterrupts() = 0;
    virtual void releaseInterrupts() = 0;
};

struct [[nodiscard]] DirectoryCheck {
    Refusal refusal = Refusal::none;
    int systemError = 0;
};

// Whether `path` names a directory: a missing path or one that is no
// directory is refused, with the system's own error number, for programs
// that name a directory they were given before they look into it.
DirectoryCheck checkDirectory(const std::string& path);

// What a run's first write would meet, asked without opening anything for
// writing, for a program that foresees a run: whether the file system of
// `path` is mounted read-only, then whether the user may write `path` (a
// file, or a directory to make a file in). A symbolic link is followed; a
// path that leads to nothing is missingFile.
struct [[nodiscard]] WriteCheck {
    Refusal refusal = Refusal::none;
    int systemError = 0;
};
WriteCheck checkWritable(const std::string& path);

// Whether anything at all stands under the name, a symbolic link that leads
// nowhere included.
bool nameIsTaken(const std::string& path);

// The owner of a file as the host keeps it.
struct [[nodiscard]] OwnerResult {
    std::uint32_t user = 0;
    std::uint32_t group = 0;
    Refusal refusal = Refusal::none;  // missingFile: nothing stands under the name
    int systemError = 0;
};

// An account's entry in the host's user database.
struct [[nodiscard]] AccountResult {
    bool found = false;
    std::string name;
    std::uint32_t group = 0;  // the account's own group
    int systemError = 0;      // the look-up itself failed
};

// The calls with which a run started by root takes the rights of another
// account, behind the seam so that a test can fail each one. Each step
// returns 0 or the host's error number. On a host without such accounts
// (Windows) the effective user is never root and nothing else is called.
class Identity {
public:
    virtual ~Identity() = default;

    virtual bool effectiveUserIsRoot() = 0;
    // The owner of `path` itself: a symbolic link's own, not its target's.
    virtual OwnerResult ownerOf(const std::string& path) = 0;
    virtual AccountResult account(std::uint32_t user) = 0;
    // The account's groups from the user database, as a login sets them.
    virtual int takeGroupsOf(const std::string& name, std::uint32_t group) = 0;
    // One group and no other, for an account that the database lacks.
    virtual int takeOnlyGroup(std::uint32_t group) = 0;
    virtual int setGroup(std::uint32_t group) = 0;
    virtual int setUser(std::uint32_t user) = 0;
};

// How the host's own programs write a path and an option: the separator
// they show between a path's parts, and whether an option may start with
// '/' as well as '-' ("/?").
char hostPathSeparator();
bool hostTakesSlashOptions();

// The real operating system. The program's file system resolves names in
// the working directory; the in-process tests root one in a board directory
// of their own so that they need not change the working directory.
std::unique_ptr<FileSystem> makeHostFileSystem(std::string root = ".");
Console& hostConsole();
Signals& hostSignals();
Identity& hostIdentity();

}  // namespace vantelos::platform
