// The host file system over Win32 calls. The system matches names without
// regard to case and takes '\' as the separator by itself; resolve only
// looks up how each component is spelt on disk.

#include <climits>
#include <cwchar>
#include <optional>
#include <string>

#include "platform/windows/Windows.h"

#include "platform/BoardName.h"
#include "platform/Platform.h"
#include "platform/windows/NameSearch.h"
#include "platform/windows/Win32Errors.h"

namespace vantelos::platform {

// On this host a handle holds the HANDLE; INVALID_HANDLE_VALUE is noFile's -1.
struct HostHandle {
    static FileHandle of(HANDLE handle) {
        return FileHandle(reinterpret_cast<std::intptr_t>(handle));
    }
    // The one place where the kept value turns back into a HANDLE.
    static HANDLE handle(FileHandle file) {
        return reinterpret_cast<HANDLE>(file.value_);  // NOLINT(performance-no-int-to-ptr)
    }
};

namespace {

using win32::Call;
using win32::classify;

HANDLE handleOf(FileHandle file) { return HostHandle::handle(file); }

int lastError() { return static_cast<int>(::GetLastError()); }

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// The name in the code page that widen reads, or nothing when the code page
// cannot spell it exactly.
std::optional<std::string> narrowExactly(const wchar_t* wide) {
    const int length = static_cast<int>(std::wcslen(wide));
    if (length == 0) return std::nullopt;
    BOOL lossy = FALSE;
    const int size = ::WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy != FALSE) return std::nullopt;
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

// The component's name as the directory holds it, letter case included,
// or the name as written where a search that ended cleanly found no entry
// of that name.
ComponentMatch onDiskName(const std::string& directory, const std::string& component) {
    WIN32_FIND_DATAW found;
    HANDLE search = INVALID_HANDLE_VALUE;
    const std::wstring pattern = widen(directory + component);
    const win32::EntryMatch entry =
        win32::findEntryNamed(widen(component), [&](std::wstring& name, DWORD& error) {
            const bool more =
                search == INVALID_HANDLE_VALUE
                    ? (search = ::FindFirstFileW(pattern.c_str(), &found)) != INVALID_HANDLE_VALUE
                    : ::FindNextFileW(search, &found) != 0;
            if (!more) {
                error = ::GetLastError();
                return false;
            }
            name = found.cFileName;
            return true;
        });
    if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
    if (entry.refusal != Refusal::none) {
        return {component, false, entry.refusal, static_cast<int>(entry.error)};
    }
    if (entry.name.empty()) return {component, false};
    // `found` holds the entry that matched, the last one handed over.
    return {narrowExactly(entry.name.c_str()).value_or(component),
            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

// The board's files are plain files on a disk: a directory, a device or a
// pipe under one of their names is refused. A check that itself fails is
// sorted like the open's own error.
//
// The check asks only what needs no access right: a handle opened for
// writing alone has no FILE_READ_ATTRIBUTES, and GetFileInformationByHandle
// would be denied on it, so such a file would stop the run at its open, not
// at its first read. The standard information can be read on any handle and
// says whether it is a directory.
Refusal checkPlainFile(HANDLE file, int& error) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD type = ::GetFileType(file);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != ERROR_SUCCESS) {
        error = lastError();
        return classify(static_cast<std::uint32_t>(error), Call::open);
    }
    if (type != FILE_TYPE_DISK) return Refusal::notPlainFile;
    FILE_STANDARD_INFO info;
    if (::GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) == 0) {
        error = lastError();
        return classify(static_cast<std::uint32_t>(error), Call::open);
    }
    if (info.Directory != FALSE) return Refusal::notPlainFile;
    return Refusal::none;
}

class HostFileSystem final : public FileSystem {
public:
    explicit HostFileSystem(std::string root) : root_(std::move(root)) {}

    // The components are looked up one by one, so that a program that shows
    // the name shows what is on disk; the path opens the same file as the
    // name written, so nothing else changes. Past a component that is not
    // there, no directory, or whose search was refused, the rest is kept
    // as written.
    ResolveResult resolve(std::string_view boardName) override {
        ResolveResult result;
        result.path = root_ == "." ? std::string() : root_ + "\\";
        bool first = true;
        bool lookUp = true;
        for (const std::string_view name : boardNameComponents(boardName)) {
            if (!first) result.path += '\\';
            first = false;
            std::string component(name);
            // Wildcards would make the look-up a search: they are kept as written.
            if (lookUp && !component.empty() &&
                component.find_first_of("*?") == std::string::npos) {
                ComponentMatch match = onDiskName(result.path, component);
                result.refusal = match.refusal;
                result.systemError = match.systemError;
                lookUp = match.there;
                component = std::move(match.name);
            }
            result.path += component;
        }
        return result;
    }

    OpenResult open(const std::string& path, AccessMode mode) override {
        DWORD access = 0;
        switch (mode) {
            case AccessMode::readOnly: access = GENERIC_READ; break;
            case AccessMode::writeOnly: access = GENERIC_WRITE; break;
            case AccessMode::readWrite: access = GENERIC_READ | GENERIC_WRITE; break;
        }
        // The board's other programs keep their own access to the file while
        // this one runs: no sharing or locking is asked for.
        const HANDLE file =
            ::CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const int error = lastError();
            // A directory cannot be opened as a file at all: the open is
            // denied, and what is there, not the denial, decides.
            if (error == ERROR_ACCESS_DENIED && checkDirectory(path).refusal == Refusal::none) {
                return {noFile, Refusal::notPlainFile, error};
            }
            return {noFile, classify(static_cast<std::uint32_t>(error), Call::open), error};
        }
        int error = 0;
        const Refusal refusal = checkPlainFile(file, error);
        if (refusal != Refusal::none) {
            ::CloseHandle(file);
            return {noFile, refusal, error};
        }
        return {HostHandle::of(file), Refusal::none, 0};
    }

    Refusal create(const std::string& path) override {
        const HANDLE file =
            ::CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            // Someone else made it in the meantime: it exists, which is all we asked.
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return Refusal::none;
            return classify(error, Call::create);
        }
        ::CloseHandle(file);
        return Refusal::none;
    }

    LengthResult length(FileHandle file) override {
        LARGE_INTEGER size;
        if (::GetFileSizeEx(handleOf(file), &size) == 0) {
            const int error = lastError();
            return {0, classify(static_cast<std::uint32_t>(error), Call::length), error};
        }
        return {static_cast<std::uint64_t>(size.QuadPart), Refusal::none, 0};
    }

    // A size query stamps nothing here.
    LengthResult endOf(FileHandle file) override { return length(file); }

    TransferResult readAt(FileHandle file, std::uint64_t offset, void* buffer,
                          std::size_t count) override {
        if (count > MAXDWORD || offset > static_cast<std::uint64_t>(LLONG_MAX) - count) {
            return {0, Refusal::badPosition, 0};
        }
        OVERLAPPED position = at(offset);
        DWORD got = 0;
        if (::ReadFile(handleOf(file), buffer, static_cast<DWORD>(count), &got, &position) == 0) {
            const int error = lastError();
            // At or past the end a positioned read fails instead of reading nothing.
            if (error == ERROR_HANDLE_EOF) return {0, Refusal::none, 0};
            return {got, classify(static_cast<std::uint32_t>(error), Call::transfer), error};
        }
        return {got, Refusal::none, 0};
    }

    // One WriteFile per call: a short count is final and goes back to the
    // caller as it is, and so does a failed one, whatever it may have stored.
    TransferResult writeAt(FileHandle file, std::uint64_t offset, const void* data,
                           std::size_t count) override {
        if (count > MAXDWORD || offset > static_cast<std::uint64_t>(LLONG_MAX) - count) {
            return {0, Refusal::badPosition, 0};
        }
        OVERLAPPED position = at(offset);
        DWORD wrote = 0;
        if (::WriteFile(handleOf(file), data, static_cast<DWORD>(count), &wrote, &position) != 0) {
            return {wrote, Refusal::none, 0};
        }
        const int error = lastError();
        return {wrote, classify(static_cast<std::uint32_t>(error), Call::transfer), error};
    }

    // Both offsets 0xFFFFFFFF ask WriteFile for the end of the file, as a
    // handle opened with FILE_APPEND_DATA alone writes (GENERIC_WRITE holds
    // that right). A volume that refuses the form gets a write at `end`
    // instead, from then on.
    TransferResult appendAt(FileHandle file, std::uint64_t end, const void* data,
                            std::size_t count) override {
        if (appends_ && count <= MAXDWORD) {
            OVERLAPPED position{};
            position.Offset = 0xFFFFFFFFu;
            position.OffsetHigh = 0xFFFFFFFFu;
            DWORD wrote = 0;
            if (::WriteFile(handleOf(file), data, static_cast<DWORD>(count), &wrote, &position) !=
                0) {
                return {wrote, Refusal::none, 0};
            }
            const int error = lastError();
            if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
                error != ERROR_INVALID_FUNCTION) {
                return {wrote, classify(static_cast<std::uint32_t>(error), Call::transfer), error};
            }
            appends_ = false;
        }
        return writeAt(file, end, data, count);
    }

    Refusal truncate(FileHandle file, std::uint64_t length) override {
        if (length > static_cast<std::uint64_t>(LLONG_MAX)) return Refusal::badPosition;
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
        if (::SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end) != 0)
            return Refusal::none;
        return classify(::GetLastError(), Call::other);
    }

    Refusal flush(FileHandle file) override {
        if (::FlushFileBuffers(handleOf(file)) != 0) return Refusal::none;
        const DWORD error = ::GetLastError();
        // A volume that cannot flush has nothing more to offer.
        if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) return Refusal::none;
        return classify(error, Call::transfer);
    }

    Refusal close(FileHandle file) override {
        if (::CloseHandle(handleOf(file)) != 0) return Refusal::none;
        return classify(::GetLastError(), Call::other);
    }

private:
    std::string root_;
    bool appends_ = true;  // until the volume refuses an append
};

}  // namespace

std::string systemErrorText(int systemError) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(systemError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return "Unknown error " + std::to_string(systemError);
    std::wstring wide(text, length);
    ::LocalFree(text);
    // The system ends its texts with a period and a line end; a message
    // that quotes one goes on after it.
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' ||
                             wide.back() == L'.')) {
        wide.pop_back();
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                          size, nullptr, nullptr);
    return narrow;
}

DirectoryCheck checkDirectory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return {classify(error, Call::open), static_cast<int>(error)};
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return {Refusal::missingDirectory, ERROR_DIRECTORY};
    }
    return {};
}

// Whether the file or directory at `path` lies on a volume that is
// read-only. The handle asks for no access at all.
bool onReadOnlyVolume(const std::wstring& path) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD flags = 0;
    const BOOL asked =
        ::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
    ::CloseHandle(file);
    return asked != 0 && (flags & FILE_READ_ONLY_VOLUME) != 0;
}

// A read-only volume and the read-only attribute, which refuse the run's
// open for writing; the access control list is not asked.
WriteCheck checkWritable(const std::string& path) {
    const std::wstring wide = widen(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return {classify(error, Call::open), static_cast<int>(error)};
    }
    if (onReadOnlyVolume(wide)) return {Refusal::writeProtected, ERROR_WRITE_PROTECT};
    // A directory's read-only attribute does not keep files from being made in it.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return {Refusal::accessDenied, ERROR_ACCESS_DENIED};
    }
    return {};
}

// A directory entry of that name, whatever it leads to.
bool nameIsTaken(const std::string& path) {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(widen(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return true;
}

char hostPathSeparator() { return '\\'; }

bool hostTakesSlashOptions() { return true; }

std::unique_ptr<FileSystem> makeHostFileSystem(std::string root) {
    return std::make_unique<HostFileSystem>(std::move(root));
}

}  // namespace vantelos::platform
