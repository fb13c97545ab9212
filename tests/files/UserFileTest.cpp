/*
 * Checks how UserFile probes for data/users.dat, works out flag positions, and reads and updates
 * single bytes, each test on its own temporary board where a file is needed.
 */
#include <memory>

#include <gtest/gtest.h>

#include "files/UserFile.h"
#include "support/Board.h"

namespace vantelos {
namespace {

using files::UserFile;
using testing::TempBoard;

TEST(UserFileTest, ProbeOpensOnlyAnExistingFileAndCreatesNothing) {
    TempBoard board;
    auto fileSystem = platform::makeHostFileSystem(board.root().string());
    UserFile missing(*fileSystem);
    EXPECT_FALSE(missing.probe());
    EXPECT_FALSE(board.exists("data/users.dat"));

    board.writeUsers("");
    UserFile present(*fileSystem);
    EXPECT_TRUE(present.probe());
    EXPECT_TRUE(present.isOpen());
}

// Positions count from 1 and follow m * 1567 + 373. User 10708 gives 16,779,809, an odd number
// above 2^24 that a single cannot hold, so a calculation in single precision would miss it.
TEST(UserFileTest, FlagPositionsAreExactForEveryUser) {
    EXPECT_EQ(UserFile::flagBytePosition(0), 373);
    EXPECT_EQ(UserFile::flagBytePosition(1), 1940);
    EXPECT_EQ(UserFile::flagBytePosition(42), 66'187);
    EXPECT_EQ(UserFile::flagBytePosition(9999), 15'668'806);
    EXPECT_EQ(UserFile::flagBytePosition(10708), 16'779'809);
    EXPECT_EQ(UserFile::flagBytePosition(65535), 102'693'718);
}

TEST(UserFileTest, ReadingPastTheEndGivesNothingAndTheUpdateLeavesTheFileAlone) {
    TempBoard board;
    std::string users = testing::userFileBytes(2);
    users[testing::flagOffset(1)] = 59;
    board.writeUsers(users);
    auto fileSystem = platform::makeHostFileSystem(board.root().string());
    UserFile file(*fileSystem);
    file.open();

    // The last byte sits at a position equal to the file size, and the one after it gives no value
    // instead of a failure.
    EXPECT_EQ(file.readByte(static_cast<std::int32_t>(users.size())), 0);
    EXPECT_EQ(file.readByte(static_cast<std::int32_t>(users.size()) + 1), std::nullopt);

    EXPECT_TRUE(file.setNoticeWaitingBit(1));
    EXPECT_FALSE(file.setNoticeWaitingBit(2)) << "a user the file does not hold";
    file.close();

    // The update turns 59 into 63, adding only the bit worth 4. Comparing the whole file also
    // shows that the refused update for user 2 added no bytes.
    users[testing::flagOffset(1)] = 63;
    EXPECT_EQ(board.users(), users);
}

}  // namespace
}  // namespace vantelos
