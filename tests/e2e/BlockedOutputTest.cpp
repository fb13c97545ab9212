// The real program with its standard output on a FIFO that is held open
// and never read: once the FIFO is full, the echo blocks. An interrupt must
// still end the run at once, since the interrupt hold covers the notice's
// writes only, not its echo.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Board.h"

namespace vantelos::testing {
namespace {

bool processHasEnded(pid_t child, int& status) {
    pid_t waited;
    while ((waited = ::waitpid(child, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return waited == child;
}

TEST(BlockedOutputTest, SigtermEndsARunWhoseEchoIsBlockedWithNoNoticeLost) {
    VANTELOS_POSIX_ONLY("a FIFO as standard output, and SIGTERM");
    constexpr std::size_t noticeCount = 5;
    std::string messages;
    for (std::size_t i = 0; i < noticeCount; ++i) messages += noticeRecord(" #2 at 02:14");
    TempBoard board;
    board.write("data/shortmsg.dat", messages);
    board.writeUsers(userFileBytes(3));

    // Held open for the whole run and never read, and full from the start,
    // so that the first echo line blocks.
    const std::string fifo = board.path("out.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    const std::string chunk(4096, 'x');
    while (::write(filler, chunk.data(), chunk.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ::close(filler);

    const std::string program = programPath();
    const pid_t child = ::fork();
    if (child == 0) {
        const int nothing = ::open("/dev/null", O_RDWR);
        const int out = ::open(fifo.c_str(), O_WRONLY);
        if (nothing < 0 || out < 0 || ::dup2(nothing, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(nothing, 2) < 0 || ::chdir(board.root().c_str()) != 0) {
            ::_exit(126);
        }
        execProgram(program, {});
        ::_exit(127);
    }
    ASSERT_GT(child, 0);

    // Wait until the first notice is marked: its echo comes next, and blocks.
    int status = 0;
    bool ended = false;
    const auto start = std::chrono::steady_clock::now();
    while (!ended && board.messages()[1] != '!' &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ended = processHasEnded(child, status);
    }
    ASSERT_FALSE(ended) << "the run ended although its output could not be written";
    ASSERT_EQ(board.messages()[1], '!') << "the first notice was never marked";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    ::kill(child, SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    while (!ended && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ended = processHasEnded(child, status);
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(held);
    EXPECT_TRUE(ended) << "SIGTERM did not end the run within a second";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

    // No torn record, and every mark with its copy: the notices are
    // forwarded in order, so the first m marked have the first m copies.
    const std::string after = board.messages();
    ASSERT_EQ(after.size() % recordWidth, 0u) << "a torn record";
    ASSERT_GE(after.size(), messages.size());
    const std::size_t copies = (after.size() - messages.size()) / recordWidth;
    std::size_t marked = 0;
    for (std::size_t k = 0; k < noticeCount; ++k) {
        const std::string record = after.substr(k * recordWidth, recordWidth);
        if (record == messages.substr(k * recordWidth, recordWidth)) continue;
        EXPECT_EQ(record[1], '!') << "record " << k + 1 << " torn";
        EXPECT_EQ(k, marked) << "record " << k + 1 << " marked out of order";
        ++marked;
    }
    EXPECT_GT(marked, 0u);
    // The hold covers a notice from its copy to its mark, so the signal
    // cannot fall between them.
    EXPECT_EQ(copies, marked) << "a notice marked without its copy, or copied unmarked";
    EXPECT_NE(board.users()[flagOffset(2)] & 4, 0) << "the flag not set";
}

}  // namespace
}  // namespace vantelos::testing
