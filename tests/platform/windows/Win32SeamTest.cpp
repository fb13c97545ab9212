// The Win32 seam's own parts: its error table, the console test, the key
// filter of the key wait, and the exact bytes of console output.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/FailureCodes.h"
#include "platform/ErrorTableRow.h"
#include "platform/Platform.h"
#include "platform/windows/ConsoleInput.h"
#include "platform/windows/NameSearch.h"
#include "platform/windows/Win32Errors.h"
#include "support/Board.h"
#include "support/RefusalName.h"

namespace vantelos {
namespace {

using platform::AccessMode;
using platform::Refusal;
using platform::win32::Call;
using platform::win32::classify;

// The failure code of each error where it can meet the run: opening a file,
// making the missing short-message file, a write, a cut-back, taking a
// file's length, and a close.
TEST(Win32ErrorTableTest, EachErrorGivesTheCodeOfItsRow) {
    struct Row {
        const char* name;
        DWORD error;
        testing::ErrorCodes codes;
    };
    const Row rows[] = {
        {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION, {70, 70, 70, 70, 70, 70}},
        {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION, {70, 70, 70, 70, 70, 70}},
        {"ERROR_WRITE_PROTECT", ERROR_WRITE_PROTECT, {70, 70, 70, 70, 70, 70}},
        {"ERROR_NOT_READY", ERROR_NOT_READY, {71, 71, 71, 71, 71, 71}},
        {"ERROR_WRONG_DISK", ERROR_WRONG_DISK, {72, 72, 72, 72, 72, 72}},
        {"ERROR_NOT_DOS_DISK", ERROR_NOT_DOS_DISK, {72, 72, 72, 72, 72, 72}},
        {"ERROR_UNRECOGNIZED_MEDIA", ERROR_UNRECOGNIZED_MEDIA, {72, 72, 72, 72, 72, 72}},
        {"ERROR_BAD_UNIT", ERROR_BAD_UNIT, {68, 68, 68, 68, 68, 68}},
        {"ERROR_INVALID_DRIVE", ERROR_INVALID_DRIVE, {68, 68, 68, 68, 68, 68}},
        {"ERROR_DEV_NOT_EXIST", ERROR_DEV_NOT_EXIST, {68, 68, 68, 68, 68, 68}},
        {"ERROR_WRITE_FAULT", ERROR_WRITE_FAULT, {25, 25, 25, 25, 25, 25}},
        {"ERROR_GEN_FAILURE", ERROR_GEN_FAILURE, {25, 25, 25, 25, 25, 25}},
        {"ERROR_CRC", ERROR_CRC, {57, 57, 57, 57, 57, 57}},
        {"ERROR_SEEK", ERROR_SEEK, {57, 57, 57, 57, 57, 57}},
        {"ERROR_SECTOR_NOT_FOUND", ERROR_SECTOR_NOT_FOUND, {57, 57, 57, 57, 57, 57}},
        {"ERROR_READ_FAULT", ERROR_READ_FAULT, {57, 57, 57, 57, 57, 57}},
        {"ERROR_IO_DEVICE", ERROR_IO_DEVICE, {57, 57, 57, 57, 57, 57}},
        // A delayed write refused at the close is a full disk too.
        {"ERROR_DISK_FULL", ERROR_DISK_FULL, {67, 67, 61, 61, 61, 61}},
        {"ERROR_HANDLE_DISK_FULL", ERROR_HANDLE_DISK_FULL, {67, 67, 61, 61, 61, 61}},
        {"ERROR_CANNOT_MAKE", ERROR_CANNOT_MAKE, {67, 67, 75, 75, 75, 75}},
        {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND, {76, 76, 75, 75, 75, 75}},
        // Missing right after it was made: the open's own "File not found".
        {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, {53, 76, 75, 75, 75, 75}},
        // The system's want of memory is the open's own code alone.
        {"ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY, {7, 7, 75, 75, 75, 75}},
        {"ERROR_OUTOFMEMORY", ERROR_OUTOFMEMORY, {7, 7, 75, 75, 75, 75}},
        {"ERROR_NEGATIVE_SEEK", ERROR_NEGATIVE_SEEK, {75, 75, 63, 75, 75, 75}},
        {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, {75, 75, 75, 75, 75, 75}},
        {"ERROR_TOO_MANY_OPEN_FILES", ERROR_TOO_MANY_OPEN_FILES, {75, 75, 75, 75, 75, 75}},
        {"an error the table does not name", ERROR_BAD_NETPATH, {75, 75, 75, 75, 75, 75}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::expectErrorCodes(classify, row.error, row.codes);
    }
    // The kinds themselves where the codes alone do not tell them apart.
    EXPECT_EQ(classify(ERROR_FILE_NOT_FOUND, Call::open), Refusal::missingFile);
    EXPECT_EQ(classify(ERROR_NEGATIVE_SEEK, Call::transfer), Refusal::badPosition);
    EXPECT_EQ(classify(ERROR_NEGATIVE_SEEK, Call::other), Refusal::otherRefusal);
    // A denied access narrows the open; too many open files ends it.
    EXPECT_EQ(classify(ERROR_ACCESS_DENIED, Call::open), Refusal::accessDenied);
    EXPECT_EQ(classify(ERROR_TOO_MANY_OPEN_FILES, Call::open), Refusal::otherRefusal);
}

// The refusals carry GetLastError()'s number, and its text comes without
// the line end and the period that the system adds.
TEST(Win32ErrorTableTest, RefusalsCarryTheSystemsNumberAndText) {
    testing::TempBoard board;
    board.write("data/file", "abc");
    auto fileSystem = platform::makeHostFileSystem(board.root().string());

    const auto missing = fileSystem->open(board.path("data/none").string(), AccessMode::readOnly);
    EXPECT_EQ(missing.systemError, ERROR_FILE_NOT_FOUND);
    const std::string text = platform::systemErrorText(missing.systemError);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), ' ');

    EXPECT_EQ(fileSystem->open(board.path("data").string(), AccessMode::readOnly).systemError,
              ERROR_ACCESS_DENIED);

    const auto opened = fileSystem->open(board.path("data/file").string(), AccessMode::writeOnly);
    ASSERT_EQ(opened.systemError, 0);
    char byte;
    EXPECT_EQ(fileSystem->readAt(opened.handle, 0, &byte, 1).systemError, ERROR_ACCESS_DENIED);
    EXPECT_EQ(fileSystem->writeAt(opened.handle, 0, "x", 1).systemError, 0);
    EXPECT_EQ(fileSystem->length(opened.handle).systemError, 0);
    EXPECT_EQ(fileSystem->close(opened.handle), platform::Refusal::none);
}

// Another program holding the file with share mode 0 is a sharing conflict;
// one that lets readers in still lets this one read.
TEST(Win32FileSystemTest, ASharingViolationIsASharingConflict) {
    testing::TempBoard board;
    board.write("data/shortmsg.dat", "abc");
    const std::string path = board.path("data/shortmsg.dat").string();
    auto fileSystem = platform::makeHostFileSystem(board.root().string());
    for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}}) {
        SCOPED_TRACE(share == 0 ? "share mode 0" : "readers only");
        const HANDLE other =
            ::CreateFileA(path.c_str(), share == 0 ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                          share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        platform::OpenResult opened = fileSystem->open(path, AccessMode::readWrite);
        EXPECT_EQ(opened.refusal, Refusal::sharingConflict);
        EXPECT_EQ(opened.systemError, ERROR_SHARING_VIOLATION);
        opened = fileSystem->open(path, AccessMode::readOnly);
        EXPECT_EQ(opened.refusal, share == 0 ? Refusal::sharingConflict : Refusal::none);
        if (opened.refusal == Refusal::none) {
            EXPECT_EQ(fileSystem->close(opened.handle), Refusal::none);
        }
        ::CloseHandle(other);
    }
}

// Only a plain file on a disk opens, whatever the access. The check that
// tells asks for no access right, so that a handle for writing alone passes
// it: GetFileInformationByHandle would be denied on such a handle on
// Windows, although wine lets it through.
TEST(Win32FileSystemTest, OnlyAPlainFileOpensWhateverTheAccess) {
    testing::TempBoard board;
    board.write("data/plain", "abc");
    std::filesystem::create_directories(board.path("data/folder"));
    const std::string pipeName =
        "\\\\.\\pipe\\vantelos-seam-" + std::to_string(::GetCurrentProcessId());
    auto fileSystem = platform::makeHostFileSystem(board.root().string());
    struct Case {
        const char* name;
        std::string path;
        Refusal expected;
    };
    const Case cases[] = {
        {"a plain file", board.path("data/plain").string(), Refusal::none},
        {"a directory", board.path("data/folder").string(), Refusal::notPlainFile},
        {"the NUL device", "NUL", Refusal::notPlainFile},
        {"a named pipe", pipeName, Refusal::notPlainFile},
    };
    for (const Case& c : cases) {
        for (const AccessMode mode :
             {AccessMode::readOnly, AccessMode::writeOnly, AccessMode::readWrite}) {
            SCOPED_TRACE(std::string(c.name) + ", access " +
                         std::to_string(static_cast<int>(mode)));
            // A pipe takes one client per instance: a fresh one for each open.
            const HANDLE pipe =
                ::CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                   PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
            ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
            const platform::OpenResult opened = fileSystem->open(c.path, mode);
            EXPECT_EQ(opened.refusal, c.expected) << testing::refusalName(opened.refusal);
            if (opened.refusal == Refusal::none) {
                EXPECT_EQ(fileSystem->length(opened.handle).length, 3u);
                EXPECT_EQ(fileSystem->close(opened.handle), Refusal::none);
            }
            ::CloseHandle(pipe);
        }
    }
}

// FlushFileBuffers puts the writes on the disk; a handle that cannot write
// cannot flush, and says so (ERROR_ACCESS_DENIED) rather than passing for
// a volume that has nothing to flush.
TEST(Win32FileSystemTest, AFlushIsRefusedOnlyOnAHandleThatCannotWrite) {
    testing::TempBoard board;
    board.write("data/file", "abc");
    const std::string path = board.path("data/file").string();
    auto fileSystem = platform::makeHostFileSystem(board.root().string());
    struct Case {
        AccessMode mode;
        Refusal expected;
    };
    for (const Case c :
         {Case{AccessMode::readWrite, Refusal::none}, Case{AccessMode::writeOnly, Refusal::none},
          Case{AccessMode::readOnly, Refusal::accessDenied}}) {
        SCOPED_TRACE("access " + std::to_string(static_cast<int>(c.mode)));
        const platform::OpenResult opened = fileSystem->open(path, c.mode);
        ASSERT_EQ(opened.refusal, Refusal::none);
        if (c.mode != AccessMode::readOnly) {
            EXPECT_EQ(fileSystem->writeAt(opened.handle, 3, "de", 2).count, 2u);
        }
        EXPECT_EQ(fileSystem->flush(opened.handle), c.expected);
        EXPECT_EQ(fileSystem->close(opened.handle), Refusal::none);
    }
    EXPECT_EQ(board.read("data/file"), "abcde");
}

// The system matches the names itself; resolve gives each component that
// exists as it is spelt on disk, and keeps the rest as written.
TEST(Win32FileSystemTest, NamesResolveToTheirSpellingOnDisk) {
    const platform::ResolveResult here =
        platform::makeHostFileSystem()->resolve("no-such-dir\\users.dat");
    EXPECT_EQ(here.refusal, Refusal::none);
    EXPECT_EQ(here.path, "no-such-dir\\users.dat");
    const platform::ResolveResult elsewhere =
        platform::makeHostFileSystem("C:\\no-such-board")->resolve("data\\users.dat");
    EXPECT_EQ(elsewhere.refusal, Refusal::none);
    EXPECT_EQ(elsewhere.path, "C:\\no-such-board\\data\\users.dat");
    struct Case {
        const char* name;
        const char* file;      // what the board holds
        const char* expected;  // the resolved path below the board
    };
    const Case cases[] = {
        {"exact", "data/users.dat", "data\\users.dat"},
        {"upper case", "DATA/USERS.DAT", "DATA\\USERS.DAT"},
        {"mixed case", "Data/Users.dat", "Data\\Users.dat"},
        {"only the directory there", "DaTa/other", "DaTa\\users.dat"},
        {"a file where the directory should be", "data", "data\\users.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempBoard board;
        std::filesystem::remove_all(board.path("data"));
        board.write(c.file, "x");
        const std::string root = board.root().string();
        const platform::ResolveResult resolved =
            platform::makeHostFileSystem(root)->resolve("data\\users.dat");
        EXPECT_EQ(resolved.refusal, Refusal::none)
            << testing::refusalName(resolved.refusal) << ", error " << resolved.systemError;
        EXPECT_EQ(resolved.path, root + "\\" + c.expected);
    }
}

// A search for a component's exact name ends cleanly only where the name is
// not there (at FindFirstFileW) or where the entries end
// (ERROR_NO_MORE_FILES); any other error refuses the name with its own
// kind, wherever it comes. Only an entry whose own name matches counts: the search
// matches short names too. The answers are given here as the calls give them.
TEST(Win32FileSystemTest, OnlyTheEndOfTheEntriesEndsASearchCleanly) {
    struct Answer {
        const wchar_t* entry;  // nullptr: the call fails with `error`
        DWORD error;
    };
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        std::wstring found;
        Refusal refusal;
    };
    const Case cases[] = {
        {"the first entry", {{L"Users.DAT", 0}}, L"Users.DAT", Refusal::none},
        {"a short name first, then the entry",
         {{L"USERSD~1.DAT", 0}, {L"users.dat", 0}},
         L"users.dat",
         Refusal::none},
        {"no such name", {{nullptr, ERROR_FILE_NOT_FOUND}}, L"", Refusal::none},
        {"no such directory", {{nullptr, ERROR_PATH_NOT_FOUND}}, L"", Refusal::none},
        // As wine answers for a directory that is a dangling link.
        {"no entries at all", {{nullptr, ERROR_NO_MORE_FILES}}, L"", Refusal::none},
        {"only short names, then the end",
         {{L"USERSD~1.DAT", 0}, {nullptr, ERROR_NO_MORE_FILES}},
         L"",
         Refusal::none},
        {"the search refused for access",
         {{nullptr, ERROR_ACCESS_DENIED}},
         L"",
         Refusal::accessDenied},
        {"no memory for the search",
         {{nullptr, ERROR_NOT_ENOUGH_MEMORY}},
         L"",
         Refusal::outOfMemory},
        {"too many open files", {{nullptr, ERROR_TOO_MANY_OPEN_FILES}}, L"", Refusal::otherRefusal},
        {"a failing disk at the next entry",
         {{L"USERSD~1.DAT", 0}, {nullptr, ERROR_IO_DEVICE}},
         L"",
         Refusal::ioError},
        {"a network error at the next entry",
         {{L"USERSD~1.DAT", 0}, {nullptr, ERROR_NETNAME_DELETED}},
         L"",
         Refusal::otherRefusal},
        {"no such name, but after the first entry",
         {{L"USERSD~1.DAT", 0}, {nullptr, ERROR_FILE_NOT_FOUND}},
         L"",
         Refusal::missingFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t calls = 0;
        const platform::win32::EntryMatch match =
            platform::win32::findEntryNamed(L"users.dat", [&](std::wstring& entry, DWORD& error) {
                const Answer& answer = c.answers.at(calls++);
                if (answer.entry == nullptr) {
                    error = answer.error;
                    return false;
                }
                entry = answer.entry;
                return true;
            });
        EXPECT_EQ(match.name, c.found);
        EXPECT_EQ(match.refusal, c.refusal) << testing::refusalName(match.refusal);
        EXPECT_EQ(calls, c.answers.size()) << "every answer asked for, and no more";
        if (c.refusal != Refusal::none) {
            EXPECT_EQ(match.error, c.answers.back().error);
        }
    }
}

TEST(Win32FileSystemTest, OnlyADirectoryPassesTheDirectoryCheck) {
    testing::TempBoard board;
    board.write("data/file", "abc");
    EXPECT_EQ(platform::checkDirectory(board.path("data").string()).refusal, Refusal::none);
    const platform::DirectoryCheck file =
        platform::checkDirectory(board.path("data/file").string());
    EXPECT_EQ(file.refusal, Refusal::missingDirectory);
    EXPECT_EQ(file.systemError, ERROR_DIRECTORY);
    const platform::DirectoryCheck none = platform::checkDirectory(board.path("none").string());
    EXPECT_NE(none.refusal, Refusal::none);
    EXPECT_EQ(none.systemError, ERROR_FILE_NOT_FOUND);
}

// NUL passes for a character device with the C runtime and GetFileType, so
// only GetConsoleMode may decide.
TEST(Win32ConsoleTest, OnlyAConsoleIsATerminal) {
    const HANDLE nul =
        ::CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetFileType(nul), static_cast<DWORD>(FILE_TYPE_CHAR));
    EXPECT_FALSE(platform::win32::isConsole(nul));
    ::CloseHandle(nul);

    HANDLE readEnd;
    HANDLE writeEnd;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    EXPECT_FALSE(platform::win32::isConsole(readEnd));
    EXPECT_FALSE(platform::win32::isConsole(writeEnd));
    ::CloseHandle(readEnd);
    ::CloseHandle(writeEnd);

    EXPECT_FALSE(platform::win32::isConsole(nullptr));
    EXPECT_FALSE(platform::win32::isConsole(INVALID_HANDLE_VALUE));
}

// Standard output pointed at a pipe for the length of one test.
class StandardOutputPipe {
public:
    StandardOutputPipe() : saved_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
        ::CreatePipe(&read_, &write_, nullptr, 1 << 16);
        ::SetStdHandle(STD_OUTPUT_HANDLE, write_);
    }
    ~StandardOutputPipe() {
        ::SetStdHandle(STD_OUTPUT_HANDLE, saved_);
        if (read_ != nullptr) ::CloseHandle(read_);
        ::CloseHandle(write_);
    }
    std::string drain() {
        std::string bytes;
        DWORD waiting = 0;
        while (::PeekNamedPipe(read_, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            char chunk[256];
            DWORD got = 0;
            if (!::ReadFile(read_, chunk, sizeof chunk, &got, nullptr)) break;
            bytes.append(chunk, got);
        }
        return bytes;
    }
    void closeReadEnd() {
        ::CloseHandle(read_);
        read_ = nullptr;
    }

private:
    HANDLE saved_;
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
};

TEST(Win32ConsoleTest, OutputGoesOutByteForByteAndALostReaderIsIgnored) {
    platform::Console& console = platform::hostConsole();
    {
        StandardOutputPipe out;
        const std::string bytes("42 f\r\nbare LF\n\x1A\x00\xFF", 17);
        console.writeOut(bytes);
        EXPECT_EQ(out.drain(), bytes);
        EXPECT_FALSE(console.stdoutIsTerminal());
        out.closeReadEnd();
        console.writeOut("nobody reads this\r\n");  // fails inside, and the run goes on
    }
    const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    console.writeOut("no standard output at all\r\n");
    EXPECT_FALSE(console.stdoutIsTerminal());
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
}

INPUT_RECORD keyEvent(WORD key, bool down) {
    INPUT_RECORD event{};
    event.EventType = KEY_EVENT;
    event.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    event.Event.KeyEvent.wVirtualKeyCode = key;
    return event;
}

TEST(Win32KeyWaitTest, OnlyThePressOfARealKeyEndsTheWait) {
    struct Case {
        const char* name;
        INPUT_RECORD event;
        bool ends;
    };
    INPUT_RECORD mouse{};
    mouse.EventType = MOUSE_EVENT;
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    INPUT_RECORD resize{};
    resize.EventType = WINDOW_BUFFER_SIZE_EVENT;
    const Case cases[] = {
        {"a letter", keyEvent('A', true), true},
        {"Enter", keyEvent(VK_RETURN, true), true},
        {"Escape", keyEvent(VK_ESCAPE, true), true},
        {"an arrow", keyEvent(VK_LEFT, true), true},
        {"F5", keyEvent(VK_F5, true), true},
        {"Ctrl-C comes as the key C", keyEvent('C', true), true},
        {"a letter let go", keyEvent('A', false), false},
        {"Shift alone", keyEvent(VK_SHIFT, true), false},
        {"right Shift alone", keyEvent(VK_RSHIFT, true), false},
        {"Ctrl alone", keyEvent(VK_CONTROL, true), false},
        {"Alt alone", keyEvent(VK_MENU, true), false},
        {"Caps Lock", keyEvent(VK_CAPITAL, true), false},
        {"Num Lock", keyEvent(VK_NUMLOCK, true), false},
        {"Scroll Lock", keyEvent(VK_SCROLL, true), false},
        {"the mouse", mouse, false},
        {"focus", focus, false},
        {"a resize", resize, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::win32::endsKeyWait(c.event), c.ends);
    }
}

TEST(Win32KeyWaitTest, TheRawModeDropsOnlyLineEchoAndProcessedInput) {
    const DWORD usual = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                        ENABLE_MOUSE_INPUT | ENABLE_INSERT_MODE | ENABLE_EXTENDED_FLAGS |
                        ENABLE_QUICK_EDIT_MODE;
    EXPECT_EQ(platform::win32::rawInputMode(usual),
              static_cast<DWORD>(ENABLE_MOUSE_INPUT | ENABLE_INSERT_MODE | ENABLE_EXTENDED_FLAGS |
                                 ENABLE_QUICK_EDIT_MODE));
    EXPECT_EQ(platform::win32::rawInputMode(0), 0u);
}

// Without a console there is nothing to wait for: the wait returns at once.
TEST(Win32KeyWaitTest, WithoutAConsoleTheWaitReturnsAtOnce) {
    if (platform::win32::isConsole(::GetStdHandle(STD_INPUT_HANDLE)))
        GTEST_SKIP() << "run at a console";
    const ULONGLONG before = ::GetTickCount64();
    platform::hostConsole().awaitKeyPress();
    EXPECT_LT(::GetTickCount64() - before, 200u);
}

}  // namespace
}  // namespace vantelos
