// The host's own error number and text at a refusal, for programs that show
// the system's reason.

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "support/Board.h"

namespace vantelos {
namespace {

using platform::AccessMode;
using testing::TempBoard;

// A refused open comes first, then a refused read on an open handle, then calls that succeed. Each
// result carries its own number, and 0 stands for success.
TEST(SystemErrorTest, RefusalsCarryTheSystemsNumberAndText) {
    TempBoard board;
    board.write("data/file", "abc");
    auto fileSystem = platform::makeHostFileSystem(board.root().string());

    const auto missing =
        fileSystem->open((board.root() / "data/none").string(), AccessMode::readOnly);
    EXPECT_EQ(missing.systemError, ENOENT);
    EXPECT_EQ(platform::systemErrorText(missing.systemError), "No such file or directory");

    // POSIX open() accepts a directory for reading alone, so the EISDIR expected here takes more
    // than a plain open() of the path.
    const auto directory = fileSystem->open(board.path("data").string(), AccessMode::readOnly);
    EXPECT_EQ(directory.systemError, EISDIR);

    // Write access alone makes the read below fail: POSIX gives EBADF for a read on a descriptor
    // that is not open for reading.
    const auto opened = fileSystem->open(board.path("data/file").string(), AccessMode::writeOnly);
    ASSERT_EQ(opened.systemError, 0);
    char byte;
    const auto read = fileSystem->readAt(opened.handle, 0, &byte, 1);
    EXPECT_EQ(read.systemError, EBADF);
    // The handle stays usable after the refused read, and the 0 shows that the earlier EBADF does
    // not stick to later results.
    const auto written = fileSystem->writeAt(opened.handle, 0, "x", 1);
    EXPECT_EQ(written.systemError, 0);
    EXPECT_EQ(fileSystem->length(opened.handle).systemError, 0);
    EXPECT_EQ(fileSystem->close(opened.handle), platform::Refusal::none);
}

TEST(SystemErrorTest, TheDirectoryCheckGivesTheSystemsReason) {
    TempBoard board;
    board.write("data/file", "abc");
    EXPECT_EQ(platform::checkDirectory(board.path("data").string()).refusal,
              platform::Refusal::none);
    const platform::DirectoryCheck file =
        platform::checkDirectory(board.path("data/file").string());
    EXPECT_EQ(file.refusal, platform::Refusal::missingDirectory);
    EXPECT_EQ(platform::systemErrorText(file.systemError), "Not a directory");
    const platform::DirectoryCheck none = platform::checkDirectory(board.path("none").string());
    // The kind of refusal is left open here; the text below pins the reason.
    EXPECT_NE(none.refusal, platform::Refusal::none);
    EXPECT_EQ(platform::systemErrorText(none.systemError), "No such file or directory");
}

}  // namespace
}  // namespace vantelos
