// This host matches the board's names itself: a backslash is the separator
// and each component matches without regard to case.

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "support/Board.h"
#include "support/RefusalName.h"

namespace vantelos {
namespace {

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
        {"exact name wins over other cases",
         {"DATA/users.dat", "data/users.dat"},
         "data/users.dat"},
        {"first match in byte order", {"dAtA/users.dat", "Data/users.dat"}, "Data/users.dat"},
        {"a file where the directory should be", {"data"}, "data/users.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempBoard board;
        std::filesystem::remove_all(board.path("data"));
        for (const auto& file : c.files) board.write(file, "x");
        auto fileSystem = platform::makeHostFileSystem(board.root().string());
        const platform::ResolveResult resolved = fileSystem->resolve("data\\users.dat");
        EXPECT_EQ(resolved.refusal, Refusal::none) << testing::refusalName(resolved.refusal);
        EXPECT_EQ(resolved.path, (board.root() / c.expected).string());
    }
}

TEST(HostFileSystemTest, TheWorkingDirectoryGivesRelativePaths) {
    auto fileSystem = platform::makeHostFileSystem();
    const platform::ResolveResult resolved = fileSystem->resolve("no-such-dir\\shortmsg.dat");
    EXPECT_EQ(resolved.refusal, Refusal::none);
    EXPECT_EQ(resolved.path, "no-such-dir/shortmsg.dat");
}

// Only a missing name is "not there": any other refusal of the look-up of
// the name as written (here a loop of links on the way) refuses the name,
// with the system's reason, and nothing is listed in its place.
TEST(HostFileSystemTest, ANameWhoseLookUpIsRefusedIsRefused) {
    TempBoard board;
    std::filesystem::remove_all(board.path("data"));
    std::filesystem::create_directory_symlink("data", board.path("data"));
    auto fileSystem = platform::makeHostFileSystem(board.root().string());
    const platform::ResolveResult resolved = fileSystem->resolve("data\\users.dat");
    EXPECT_EQ(resolved.refusal, Refusal::otherRefusal) << testing::refusalName(resolved.refusal);
    EXPECT_EQ(resolved.systemError, ELOOP);
    EXPECT_EQ(resolved.path, board.path("data/users.dat").string()) << "the name as written";
}

}  // namespace
}  // namespace vantelos
