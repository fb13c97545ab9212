// A file-size limit, which only this host has, shows that a write is one
// call.

#include <csignal>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "support/Board.h"
#include "support/RefusalName.h"

namespace vantelos {
namespace {

using platform::AccessMode;
using platform::Refusal;
using testing::TempBoard;

// A write is one call: where the file-size limit lets 21 bytes through,
// the count comes back short and unrefused. A second call for the rest
// would have met the limit and turned it into a refusal.
TEST(HostFileSystemTest, AShortWriteIsOneCallWhoseCountIsFinal) {
    TempBoard board;
    board.write("data/f", std::string(100, 'a'));
    auto fileSystem = platform::makeHostFileSystem(board.root().string());
    const platform::OpenResult opened =
        fileSystem->open(board.path("data/f").string(), AccessMode::readWrite);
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
        const platform::TransferResult result =
            fileSystem->writeAt(opened.handle, 100, record.data(), record.size());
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
        << testing::refusalName(static_cast<Refusal>(reply[1]));
    EXPECT_EQ(fileSystem->close(opened.handle), Refusal::none);
    EXPECT_EQ(board.read("data/f"), std::string(100, 'a') + std::string(21, 'r'));
}

}  // namespace
}  // namespace vantelos
