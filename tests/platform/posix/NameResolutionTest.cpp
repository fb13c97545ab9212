// This host matches the board's names itself: a backslash is the separator
// and each component matches without regard to case.

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "support/Board.h"

namespace vantelos {
namespace {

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

}  // namespace
}  // namespace vantelos
