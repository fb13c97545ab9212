// Windows only, run against vantelos.exe under wine: another program of the
// board holds a file open under a share mode of its own (the holder helper,
// in the same wine prefix, which enforces share modes across its
// processes); and the key wait at a real console, which wine makes of a
// pseudo-terminal.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Board.h"

namespace vantelos {
namespace {

using testing::ProgramResult;
using testing::TempBoard;

// The holder helper, running for as long as the object lives.
class Holder {
public:
    // `share` is "none" (share mode 0) or "read" (readers only).
    Holder(const TempBoard& board, const std::string& file, const std::string& share) {
        int input[2];
        int output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) throw std::runtime_error("pipe failed");
        const std::string wineRun = VANTELOS_WINE_RUN;
        const std::string holder = testing::holderPath();
        child_ = ::fork();
        if (child_ == 0) {
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            ::close(input[1]);
            ::close(output[0]);
            if (::chdir(board.root().c_str()) != 0) ::_exit(126);
            const char* argv[] = {wineRun.c_str(), holder.c_str(), file.c_str(), share.c_str(), nullptr};
            ::execv(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        release_ = input[1];
        // The helper says "held" once the file is open, or ends without a word.
        char said[5] = {};
        std::size_t got = 0;
        while (got < 4) {
            const ssize_t n = ::read(output[0], said + got, 4 - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(output[0]);
        held_ = std::string(said, got) == "held";
    }
    ~Holder() {
        ::close(release_);
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool held() const { return held_; }

private:
    pid_t child_ = -1;
    int release_ = -1;
    bool held_ = false;
};

TEST(WindowsSharingTest, AFileThatAnotherProgramHoldsStopsTheRunWithNoByteChanged) {
    if (!testing::programRunsUnderWine()) GTEST_SKIP() << "Windows only: share modes";
    struct Case {
        const char* name;
        const char* file;
        const char* share;
        std::vector<std::string> outputs;  // what the run may print
    };
    const Case cases[] = {
        {"the short-message file with share mode 0", "data\\shortmsg.dat", "none",
         {testing::fatalReport("Permission denied", "0000:0000")}},
        {"the user file with share mode 0", "data\\users.dat", "none", {testing::locationNotice}},
        // Opened for reading only, the file is read up to the notice, whose
        // write-back is the first write and fails.
        {"the short-message file, writers denied", "data\\shortmsg.dat", "read",
         {testing::fatalReport("Permission denied", "0000:0002"),
          testing::fatalReport("Path/File access error", "0000:0002")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempBoard board;
        board.writeMessages({testing::messageRecord(7, "hello"), testing::noticeRecord(" #2 x")});
        board.writeUsers(testing::userFileBytes(4));
        Holder holder(board, c.file, c.share);
        ASSERT_TRUE(holder.held());
        const auto before = board.snapshot();
        const ProgramResult result = testing::runProgram(board.root());
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.errors, "");
        EXPECT_NE(std::find(c.outputs.begin(), c.outputs.end(), result.output), c.outputs.end())
            << testing::hex(result.output);
        EXPECT_EQ(board.snapshot(), before);
    }
}

// Wine's console draws the lines itself (cursor sequences, its own line
// ends and wrapping), so only the prompt is looked for, not exact bytes.
TEST(WindowsConsoleTest, AtAConsoleTheReportWaitsForOneKeyAndCtrlCIsAKey) {
    if (!testing::programRunsUnderWine()) GTEST_SKIP() << "Windows only: wine's console";
    using Clock = std::chrono::steady_clock;
    struct Key {
        const char* name;
        std::string bytes;
    };
    const Key keys[] = {{"a letter", "k"}, {"Ctrl-C", "\x03"}, {"an arrow", "\x1b[A"}};
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        TempBoard board;
        board.writeMessages({testing::noticeRecord(" #-5 x")});  // fails after its echo
        board.writeUsers(testing::userFileBytes(2));
        const std::string wineRun = VANTELOS_WINE_RUN;
        const std::string program = testing::programPath();
        int terminal = -1;
        const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::chdir(board.root().c_str()) != 0) ::_exit(126);
            const char* argv[] = {wineRun.c_str(), program.c_str(), nullptr};
            ::execv(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        // Read until the prompt, then a while longer: the run must still wait.
        std::string shown;
        const auto readFor = [&](std::chrono::milliseconds span, bool untilPrompt) {
            const auto end = Clock::now() + span;
            while (Clock::now() < end) {
                if (untilPrompt && shown.find("Hit any key") != std::string::npos) return;
                pollfd waiting{terminal, POLLIN, 0};
                if (::poll(&waiting, 1, 50) <= 0) continue;
                char chunk[512];
                const ssize_t got = ::read(terminal, chunk, sizeof chunk);
                if (got <= 0) return;
                shown.append(chunk, static_cast<std::size_t>(got));
            }
        };
        readFor(std::chrono::seconds(60), true);
        EXPECT_NE(shown.find("Illegal function call"), std::string::npos) << testing::hex(shown);
        EXPECT_NE(shown.find("Hit any key"), std::string::npos) << testing::hex(shown);
        readFor(std::chrono::milliseconds(1500), false);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the run ended without a key";
        ASSERT_EQ(::write(terminal, key.bytes.data(), key.bytes.size()),
                  static_cast<ssize_t>(key.bytes.size()));
        const auto sent = Clock::now();
        pid_t ended = 0;
        while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() - sent < std::chrono::seconds(30)) {
            readFor(std::chrono::milliseconds(50), false);
        }
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "the key did not end the wait";
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        ::close(terminal);
    }
}

}  // namespace
}  // namespace vantelos
