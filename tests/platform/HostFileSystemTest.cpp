#include <csignal>
#include <filesystem>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "support/Board.h"

namespace vantelos {
namespace {

using platform::AccessMode;
using platform::Refusal;
using testing::TempBoard;

TEST(HostFileSystemTest, BoardNamesResolveWithoutRegardToCase) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // what the board holds
        std::string expected;            // the resolved path below the board
    };
    const Case cases[] = {
        {"exact", {"data/users.dat"}, "data/users.dat"},
        {"upper case", {"DATA/USERS.DAT"}, "DATA/USERS.DAT"},
        {"mixed case", {"Data/Users.dat"}, "Data/Users.dat"},
        {"no match keeps the name as written", {"other/file"}, "data/users.dat"},
        {"exact name wins over other cases", {"DATA/users.dat", "data/users.dat"}, "data/users.dat"},
        {"first match in byte order", {"dAtA/users.dat", "Data/users.dat"}, "Data/users.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempBoard board;
        std::filesystem::remove_all(board.path("data"));
        for (const auto& file : c.files) board.write(file, "x");
        auto fileSystem = platform::makeHostFileSystem(board.root().string());
        EXPECT_EQ(fileSystem->resolve("data\\users.dat"), (board.root() / c.expected).string());
    }
}

TEST(HostFileSystemTest, TheWorkingDirectoryGivesRelativePaths) {
    auto fileSystem = platform::makeHostFileSystem();
    EXPECT_EQ(fileSystem->resolve("no-such-dir\\shortmsg.dat"), "no-such-dir/shortmsg.dat");
}

TEST(HostFileSystemTest, RefusalsAreToldApart) {
    TempBoard board;
    board.write("data/users.dat", "u");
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
    const Case cases[] = {
        {"missing file", root + "/data/none.dat", AccessMode::readWrite, Refusal::missingFile},
        {"missing directory", root + "/nodir/users.dat", AccessMode::readOnly, Refusal::missingDirectory},
        {"a file where a directory should be", root + "/plain/users.dat", AccessMode::readOnly,
         Refusal::missingDirectory},
        {"a directory opened for reading", root + "/data/folder", AccessMode::readOnly, Refusal::otherRefusal},
        {"a directory opened for update", root + "/data/folder", AccessMode::readWrite, Refusal::otherRefusal},
        {"an existing file", root + "/data/users.dat", AccessMode::readWrite, Refusal::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::OpenResult opened = fileSystem->open(c.path, c.mode);
        EXPECT_EQ(opened.refusal, c.expected) << platform::refusalName(opened.refusal);
        if (opened.refusal == Refusal::none) {
            EXPECT_EQ(fileSystem->close(opened.handle), Refusal::none);
        }
    }
    EXPECT_EQ(fileSystem->create(root + "/nodir/new.dat"), Refusal::missingDirectory);
    EXPECT_FALSE(board.exists("nodir"));
}

TEST(HostFileSystemTest, TransfersStopAtTheEndAndAReadOnlyHandleRefusesWrites) {
    TempBoard board;
    board.write("data/f", "abc");
    auto fileSystem = platform::makeHostFileSystem(board.root().string());
    const platform::OpenResult opened = fileSystem->open(board.path("data/f").string(), AccessMode::readOnly);
    ASSERT_EQ(opened.refusal, Refusal::none);

    char buffer[8] = {};
    platform::TransferResult read = fileSystem->readAt(opened.handle, 1, buffer, sizeof buffer);
    EXPECT_EQ(read.refusal, Refusal::none);
    EXPECT_EQ(std::string(buffer, read.count), "bc");
    read = fileSystem->readAt(opened.handle, 100, buffer, sizeof buffer);
    EXPECT_EQ(read.count, 0u);
    EXPECT_EQ(read.refusal, Refusal::none);

    const platform::TransferResult written = fileSystem->writeAt(opened.handle, 0, "x", 1);
    EXPECT_EQ(written.count, 0u);
    EXPECT_EQ(written.refusal, Refusal::otherRefusal);
    EXPECT_EQ(fileSystem->length(opened.handle).length, 3u);
    EXPECT_EQ(fileSystem->close(opened.handle), Refusal::none);
    EXPECT_EQ(board.read("data/f"), "abc");
}

// A write is one call: where the file-size limit lets 21 bytes through,
// the count comes back short and unrefused. A second call for the rest
// would have met the limit and turned it into a refusal.
TEST(HostFileSystemTest, AShortWriteIsOneCallWhoseCountIsFinal) {
    TempBoard board;
    board.write("data/f", std::string(100, 'a'));
    auto fileSystem = platform::makeHostFileSystem(board.root().string());
    const platform::OpenResult opened = fileSystem->open(board.path("data/f").string(), AccessMode::readWrite);
    ASSERT_EQ(opened.refusal, Refusal::none);

    // The limit is per process: lowered in a child, which reports back.
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{121, 121};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(1);
        const std::string record(163, 'r');
        const platform::TransferResult result = fileSystem->writeAt(opened.handle, 100, record.data(), record.size());
        const std::size_t reply[2] = {result.count, static_cast<std::size_t>(result.refusal)};
        ::_exit(::write(answer[1], reply, sizeof reply) == sizeof reply ? 0 : 1);
    }
    ::close(answer[1]);
    std::size_t reply[2] = {0, 0};
    const bool replied = ::read(answer[0], reply, sizeof reply) == sizeof reply;
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(replied && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(reply[0], 21u);
    EXPECT_EQ(static_cast<Refusal>(reply[1]), Refusal::none)
        << platform::refusalName(static_cast<Refusal>(reply[1]));
    EXPECT_EQ(fileSystem->close(opened.handle), Refusal::none);
    EXPECT_EQ(board.read("data/f"), std::string(100, 'a') + std::string(21, 'r'));
}

}  // namespace
}  // namespace vantelos
