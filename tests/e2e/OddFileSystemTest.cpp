// The real program against answers that only a failing or unusual file
// system gives, from a shim preloaded into it: a refused fstat right after
// a successful open, a write that stores part of a record, then claims the
// rest stored when asked again, and a write that stores its bytes, then
// fails.

#include <string>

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
// and forwarding a notice without its flag.
TEST(OddFileSystemTest, ARefusedFstatAtTheOpenFailsTheOpenWithItsOwnCode) {
    VANTELOS_POSIX_ONLY("preloads a shim into the program");
    for (const char* file : {"users.dat", "shortmsg.dat"}) {
        SCOPED_TRACE(file);
        TempBoard board;
        board.write("data/shortmsg.dat", messagesWithNotice(4, 2));
        board.writeUsers(testing::userFileBytes(4));
        const auto before = board.snapshot();

        const ProgramResult result = runWithShim(board, "VANTELOS_SHIM_FSTAT_EIO", file);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.output, fatalReport("Device I/O error", "0000:0000"));
        EXPECT_EQ(board.snapshot(), before) << "nothing written";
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

}  // namespace
}  // namespace vantelos
