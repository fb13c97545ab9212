// The real program against answers that only a failing or unusual file
// system gives, from a shim preloaded into it: a refused or interrupted
// fstat, a write that stores part of a record, then claims the rest stored
// when asked again, a write that stores its bytes, then fails, and a
// listing of the data directory that fails.

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/HostFaults.h"
#include "support/Board.h"

namespace vantelos {
namespace {

using testing::fatalReport;
using testing::ProgramResult;
using testing::TempBoard;

// Runs the program with the shim preloaded and one of its settings.
ProgramResult runWithShim(const TempBoard& board, const char* setting, const std::string& value) {
    return testing::runProgram(board.root(), testing::withHostFaults({{setting, value}}));
}

using testing::messagesWithNotice;

// Whichever file it is, a refused fstat is a refused open: EIO fails with
// 57 before anything is written, instead of falling back to writing only
// and forwarding a notice without its flag. An fstat that a signal
// interrupts, at the open's check or at a length taken, is made again, as
// every other call is: the run forwards the notice.
TEST(OddFileSystemTest, ARefusedFstatFailsTheOpenAndAnInterruptedOneIsMadeAgain) {
    VANTELOS_POSIX_ONLY("preloads a shim into the program");
    for (const char* setting : {"VANTELOS_SHIM_FSTAT_EIO", "VANTELOS_SHIM_FSTAT_EINTR"}) {
        const bool refused = std::string(setting) == "VANTELOS_SHIM_FSTAT_EIO";
        for (const char* file : {"users.dat", "shortmsg.dat"}) {
            SCOPED_TRACE(std::string(setting) + ", " + file);
            TempBoard board;
            board.write("data/shortmsg.dat", messagesWithNotice(4, 2));
            board.writeUsers(testing::userFileBytes(4));
            const auto before = board.snapshot();

            const ProgramResult result = runWithShim(board, setting, file);
            EXPECT_EQ(result.exitStatus, 0);
            EXPECT_EQ(result.errors, "");
            if (refused) {
                EXPECT_EQ(result.output, fatalReport("Device I/O error", "0000:0000"));
                EXPECT_EQ(board.snapshot(), before) << "nothing written";
            } else {
                EXPECT_EQ(result.output, "3 at\r\n");
                EXPECT_EQ(board.messages()[testing::recordWidth + 1], '!') << "forwarded";
                EXPECT_EQ(board.users()[testing::flagOffset(3)], 4);
            }
        }
    }
}

// The board of 25 records from the report of a full FAT volume: the first
// call stored 21 bytes of the copy. That short count is final: the file is
// cut back, the notice put back, and the run reports a full disk.
TEST(OddFileSystemTest, AShortWriteOfTheCopyIsFinalEvenWhereTheRestWouldBeClaimedStored) {
    VANTELOS_POSIX_ONLY("preloads a shim into the program");
    TempBoard board;
    const std::string messages = messagesWithNotice(25, 3);
    const std::string users = testing::userFileBytes(4);
    board.write("data/shortmsg.dat", messages);
    board.writeUsers(users);

    const ProgramResult result = runWithShim(board, "VANTELOS_SHIM_SHORT_WRITE", "shortmsg.dat:21");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output, "3 at\r\n" + fatalReport("Disk full", "0000:0003"));
    EXPECT_EQ(board.messages(), messages) << "no copy, no torn record, the notice as it was";
    EXPECT_EQ(board.users(), users) << "no flag for a copy that is not there";
}

// A write that stores its bytes and then fails with EIO, as a network or
// FUSE volume may: it is taken to have stored any part. The copy, over a
// partial last record of 39 bytes, is cut back and those bytes written
// back; the mark is put back and flushed before the copy is undone. Either
// way the board is as it was but for the flag, and the next run forwards
// the notice.
TEST(OddFileSystemTest, AWriteThatStoresItsBytesThenFailsLosesNoNotice) {
    VANTELOS_POSIX_ONLY("preloads a shim into the program");
    const std::string messages = messagesWithNotice(3, 2) + std::string(39, 'p');
    const std::string users = testing::userFileBytes(4);
    std::string flagged = users;
    flagged[testing::flagOffset(3)] = 4;
    struct Case {
        const char* name;
        const char* write;
        std::string output;
        std::string users;
    };
    const std::string failure = fatalReport("Device I/O error", "0000:0002");
    const Case cases[] = {
        {"the copy", "shortmsg.dat:1", "3 at\r\n" + failure, users},
        {"the mark", "shortmsg.dat:2", failure, flagged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempBoard board;
        board.write("data/shortmsg.dat", messages);
        board.writeUsers(users);
        const ProgramResult result = runWithShim(board, "VANTELOS_SHIM_STORED_EIO", c.write);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(board.messages(), messages) << "the notice waiting, the file as it was";
        EXPECT_EQ(board.users(), c.users);

        const ProgramResult again = testing::runProgram(board.root());
        EXPECT_EQ(again.output, "3 at\r\n");
        EXPECT_EQ(board.messages()[163 + 1], '!') << "forwarded by the next run";
    }
}

// The names in a board's snapshot, to tell that no file was made.
std::vector<std::string> namesIn(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    return names;
}

// A board whose file is spelt in other letters than the board writes it
// needs a listing of the data directory to be found. When that listing
// fails, at its open (opendir) or at a read of its entries (readdir), the
// run ends with the failure's own code, or with the location notice when
// the listing was the location check's, and nothing is made or written: no
// users.dat or shortmsg.dat beside the board's own file, no notice marked.
// A listing that a signal interrupts is made again, and the run forwards
// the notice into the board's own files.
TEST(OddFileSystemTest, AFailedListingOfTheDataDirectoryMakesNothingAndEndsTheRun) {
    VANTELOS_POSIX_ONLY("preloads a shim into the program");
    struct Board {
        const char* name;
        const char* users;
        const char* messages;
        int listing;  // the listing that fails: the first one, or the second
        bool atTheLocationCheck;
    };
    const Board boards[] = {
        {"Users.dat, at the location check", "data/Users.dat", "data/shortmsg.dat", 1, true},
        {"Users.dat, at its open", "data/Users.dat", "data/shortmsg.dat", 2, false},
        {"SHORTMSG.DAT, at its open", "data/users.dat", "data/SHORTMSG.DAT", 1, false},
    };
    struct Error {
        const char* name;
        int error;
        const char* message;  // nullptr: made again, and the run goes on
    };
    const Error errors[] = {
        {"EIO", EIO, "Device I/O error"},
        {"ENOMEM", ENOMEM, "Out of memory"},
        {"EMFILE", EMFILE, "Path/File access error"},
        {"EACCES", EACCES, "Path/File access error"},
        {"EINTR", EINTR, nullptr},
    };
    const std::string messages = messagesWithNotice(4, 2);
    const std::string users = testing::userFileBytes(4);
    for (const Board& b : boards) {
        for (const char* call : {"opendir", "readdir"}) {
            for (const Error& e : errors) {
                SCOPED_TRACE(std::string(b.name) + ", " + call + ", " + e.name);
                TempBoard board;
                std::filesystem::remove_all(board.path("data"));
                board.write(b.messages, messages);
                board.write(b.users, users);
                const auto before = board.snapshot();

                const ProgramResult result =
                    runWithShim(board, "VANTELOS_SHIM_LISTING",
                                "data:" + std::string(call) + ":" + std::to_string(e.error) + ":" +
                                    std::to_string(b.listing));
                EXPECT_EQ(result.exitStatus, 0);
                EXPECT_EQ(result.errors, "");
                EXPECT_EQ(namesIn(board.snapshot()), namesIn(before)) << "no file made";
                if (e.message == nullptr) {
                    EXPECT_EQ(result.output, "3 at\r\n");
                    EXPECT_EQ(board.read(b.messages)[testing::recordWidth + 1], '!');
                    EXPECT_EQ(board.read(b.users)[testing::flagOffset(3)], 4);
                    continue;
                }
                EXPECT_EQ(result.output, b.atTheLocationCheck
                                             ? testing::locationNotice
                                             : fatalReport(e.message, "0000:0000"));
                EXPECT_EQ(board.snapshot(), before) << "nothing written";
            }
        }
    }
}

// vantelos-show meets the same refusal where the run does, and names the
// file with the system's reason, as it names any file it cannot read.
TEST(OddFileSystemTest, AFailedListingIsAFileThatVantelosShowCannotRead) {
    VANTELOS_POSIX_ONLY("preloads a shim into the program");
    struct Case {
        const char* users;
        const char* messages;
        std::string errors;
    };
    const Case cases[] = {
        {"data/Users.dat", "data/shortmsg.dat",
         "vantelos-show: data/users.dat: Input/output error\n"
         "vantelos-show: vantelos would print the location notice there: the user file cannot be "
         "read\n"},
        {"data/users.dat", "data/SHORTMSG.DAT",
         "vantelos-show: data/shortmsg.dat: Input/output error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messages);
        TempBoard board;
        std::filesystem::remove_all(board.path("data"));
        board.write(c.messages, messagesWithNotice(4, 2));
        board.write(c.users, testing::userFileBytes(4));
        testing::ProgramLaunch launch = testing::withHostFaults(
            {{"VANTELOS_SHIM_LISTING", "data:readdir:" + std::to_string(EIO)}});
        launch.program = testing::showProgramPath();
        const ProgramResult result = testing::runProgram(board.root(), launch);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, c.errors);
    }
}

}  // namespace
}  // namespace vantelos
