// What stands under a name decides before it is opened: the status that the
// open takes first already says whether it is a plain file, so a directory,
// a pipe or a device is refused without ever being opened.

#include <cerrno>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "support/Board.h"
#include "support/RefusalName.h"
#include "support/posix/OpenWatch.h"

namespace vantelos {
namespace {

using platform::AccessMode;
using platform::Refusal;
using testing::TempBoard;

// For every access: a device opened for writing could act on the open
// alone, and a pipe opened for reading holds up its writer.
TEST(HostFileSystemTest, NoPlainFileIsOpenedForAnyAccessNotEvenThroughALink) {
    TempBoard board;
    const std::filesystem::path pipe = board.path("data/pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_symlink(pipe, board.path("data/linked"));
    std::filesystem::create_directory(board.path("data/folder"));
    // A node of the null device of its own, so that no other opener of
    // /dev/null is seen; only root may make one.
    const bool device =
        ::mknod(board.path("data/device").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    struct Case {
        const char* name;
        const char* file;
        int systemError;
    };
    const Case cases[] = {
        {"a named pipe", "data/pipe", ENODEV},
        {"a link to a named pipe", "data/linked", ENODEV},
        {"a directory", "data/folder", EISDIR},
        {"a character device", "data/device", ENODEV},
    };
    auto fileSystem = platform::makeHostFileSystem(board.root().string());
    for (const Case& c : cases) {
        if (std::string(c.file) == "data/device" && !device) continue;
        for (const AccessMode mode :
             {AccessMode::readOnly, AccessMode::writeOnly, AccessMode::readWrite}) {
            SCOPED_TRACE(std::string(c.name) + ", access " +
                         std::to_string(static_cast<int>(mode)));
            testing::OpenWatch watch(board.path(c.file));
            ASSERT_TRUE(watch.watching());
            const platform::OpenResult opened = fileSystem->open(board.path(c.file).string(), mode);
            EXPECT_EQ(opened.refusal, Refusal::notPlainFile)
                << testing::refusalName(opened.refusal);
            EXPECT_EQ(opened.systemError, c.systemError);
            EXPECT_EQ(watch.opens(), 0) << "opened before it was refused";
        }
    }
}

}  // namespace
}  // namespace vantelos
