/*
 * Runs the host's file system against real files on a temporary board and checks what each call
 * reports back. Each test puts its files on the board, makes a file system rooted there, and
 * passes the handle of a successful open to the later reads, writes, appends and length queries
 * until it is closed. Outcomes come back as a refusal kind, with a byte count for transfers, so
 * the tests check both. The board is then read on its own to show what really reached the disk.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "support/Board.h"
#include "support/RefusalName.h"

namespace vantelos {
namespace {

using platform::AccessMode;
using platform::Refusal;
using testing::TempBoard;

TEST(HostFileSystemTest, RefusalsAreToldApart) {
    TempBoard board;
    board.write("data/users.dat", "u");
    // A plain file at the board's root, so that a path going through it fails at a directory
    // component and not at the last name.
    board.write("plain", "not a directory");
    std::filesystem::create_directories(board.path("data/folder"));
    auto fileSystem = platform::makeHostFileSystem(board.root().string());
    const std::string root = board.root().string();

    struct Case {
        const char* name;
        std::string path;
        AccessMode mode;
        Refusal expected;
    };
    // A missing last name is missingFile even for readWrite, so an open for update does not make
    // the file. A fault earlier in the path is missingDirectory, whether that component is absent
    // or is a plain file.
    const Case cases[] = {
        {"missing file", root + "/data/none.dat", AccessMode::readWrite, Refusal::missingFile},
        {"missing directory", root + "/nodir/users.dat", AccessMode::readOnly,
         Refusal::missingDirectory},
        {"a file where a directory should be", root + "/plain/users.dat", AccessMode::readOnly,
         Refusal::missingDirectory},
        {"a directory opened for reading", root + "/data/folder", AccessMode::readOnly,
         Refusal::notPlainFile},
        {"a directory opened for update", root + "/data/folder", AccessMode::readWrite,
         Refusal::notPlainFile},
        {"a directory opened for writing", root + "/data/folder", AccessMode::writeOnly,
         Refusal::notPlainFile},
        {"an existing file", root + "/data/users.dat", AccessMode::readWrite, Refusal::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::OpenResult opened = fileSystem->open(c.path, c.mode);
        EXPECT_EQ(opened.refusal, c.expected) << testing::refusalName(opened.refusal);
        // Only an open that was not refused has a handle to close.
        if (opened.refusal == Refusal::none) {
            EXPECT_EQ(fileSystem->close(opened.handle), Refusal::none);
        }
    }
    // Making a file does not make the directories above it: the call is refused and nodir stays
    // absent.
    EXPECT_EQ(fileSystem->create(root + "/nodir/new.dat"), Refusal::missingDirectory);
    EXPECT_FALSE(board.exists("nodir"));
}

TEST(HostFileSystemTest, TransfersStopAtTheEndAndAReadOnlyHandleRefusesWrites) {
    TempBoard board;
    board.write("data/f", "abc");
    auto fileSystem = platform::makeHostFileSystem(board.root().string());
    const platform::OpenResult opened =
        fileSystem->open(board.path("data/f").string(), AccessMode::readOnly);
    ASSERT_EQ(opened.refusal, Refusal::none);

    char buffer[8] = {};
    // Eight bytes are asked for at offset 1 of a three-byte file: two come back, and the short
    // count is no refusal.
    platform::TransferResult read = fileSystem->readAt(opened.handle, 1, buffer, sizeof buffer);
    EXPECT_EQ(read.refusal, Refusal::none);
    EXPECT_EQ(std::string(buffer, read.count), "bc");
    // A read wholly past the end is no refusal either; a count of 0 alone tells the end.
    read = fileSystem->readAt(opened.handle, 100, buffer, sizeof buffer);
    EXPECT_EQ(read.count, 0u);
    EXPECT_EQ(read.refusal, Refusal::none);

    const platform::TransferResult written = fileSystem->writeAt(opened.handle, 0, "x", 1);
    EXPECT_EQ(written.count, 0u);
    EXPECT_EQ(written.refusal, Refusal::accessDenied);
    EXPECT_EQ(fileSystem->length(opened.handle).length, 3u);
    EXPECT_EQ(fileSystem->close(opened.handle), Refusal::none);
    EXPECT_EQ(board.read("data/f"), "abc");
}

// An append goes to the end of the file as it is when the write is made,
// not to the end that the caller expected: another handle's write there
// comes before it. On a read-only handle it is refused as a write is.
// qemu-user 7.2 has no pwritev2: there, as on a host without the append,
// the write goes to the end that the caller expected.
TEST(HostFileSystemTest, AnAppendGoesToTheEndOfTheFileAsItIsThen) {
    TempBoard board;
    board.write("data/f", "abc");
    auto fileSystem = platform::makeHostFileSystem(board.root().string());
    const std::string path = board.path("data/f").string();
    const platform::OpenResult mine = fileSystem->open(path, AccessMode::readWrite);
    const platform::OpenResult theirs = fileSystem->open(path, AccessMode::readWrite);
    ASSERT_EQ(mine.refusal, Refusal::none);
    ASSERT_EQ(theirs.refusal, Refusal::none);

    // The file grows from 3 to 5 bytes here, then to 7 with the other handle's XY.
    EXPECT_EQ(fileSystem->appendAt(mine.handle, 3, "de", 2).count, 2u);
    EXPECT_EQ(fileSystem->writeAt(theirs.handle, 5, "XY", 2).count, 2u);
    // Expected at 5, where theirs went: it goes after it.
    const platform::TransferResult appended = fileSystem->appendAt(mine.handle, 5, "fg", 2);
    EXPECT_EQ(appended.count, 2u);
    EXPECT_EQ(appended.refusal, Refusal::none);
    const bool appends = !testing::programsRunUnderEmulator();
    // A true append lands at 7 and gives 9 bytes; a write at the expected 5 covers XY and leaves
    // 7.
    const std::string expected = appends ? "abcdeXYfg" : "abcdefg";
    EXPECT_EQ(fileSystem->length(mine.handle).length, expected.size());
    // The length belongs to the file, so the other handle sees the append too.
    EXPECT_EQ(fileSystem->endOf(theirs.handle).length, expected.size());
    EXPECT_EQ(fileSystem->close(mine.handle), Refusal::none);
    EXPECT_EQ(fileSystem->close(theirs.handle), Refusal::none);
    EXPECT_EQ(board.read("data/f"), expected);

    const platform::OpenResult reading = fileSystem->open(path, AccessMode::readOnly);
    ASSERT_EQ(reading.refusal, Refusal::none);
    const platform::TransferResult refused =
        fileSystem->appendAt(reading.handle, expected.size(), "h", 1);
    EXPECT_EQ(refused.count, 0u);
    EXPECT_EQ(refused.refusal, Refusal::accessDenied);
    EXPECT_EQ(fileSystem->close(reading.handle), Refusal::none);
    EXPECT_EQ(board.read("data/f"), expected);
}

}  // namespace
}  // namespace vantelos
