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
#include <string_view>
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
            const char* argv[] = {wineRun.c_str(), holder.c_str(), file.c_str(), share.c_str(),
                                  nullptr};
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
        {"the short-message file with share mode 0",
         "data\\shortmsg.dat",
         "none",
         {testing::fatalReport("Permission denied", "0000:0000")}},
        {"the user file with share mode 0", "data\\users.dat", "none", {testing::locationNotice}},
        // Opened for reading only, the file is read up to the notice, whose
        // copy is the first write and fails after the notice's line.
        {"the short-message file, writers denied",
         "data\\shortmsg.dat",
         "read",
         {"2 x \r\n" + testing::fatalReport("Permission denied", "0000:0002"),
          "2 x \r\n" + testing::fatalReport("Path/File access error", "0000:0002")}},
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

// The program at wine's console, which wine makes of a pseudo-terminal.
// Wine's console draws the lines itself (cursor sequences, its own line
// ends and wrapping), so tests look for texts in what it shows, not for
// exact bytes.
class ConsoleRun {
public:
    using Clock = std::chrono::steady_clock;

    explicit ConsoleRun(const TempBoard& board) {
        const std::string wineRun = VANTELOS_WINE_RUN;
        const std::string program = testing::programPath();
        child_ = ::forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (child_ < 0) throw std::runtime_error("forkpty failed");
        if (child_ == 0) {
            if (::chdir(board.root().c_str()) != 0) ::_exit(126);
            const char* argv[] = {wineRun.c_str(), program.c_str(), nullptr};
            ::execv(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
    }
    ~ConsoleRun() {
        if (!ended_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, &status_, 0);
        }
        ::close(terminal_);
    }
    ConsoleRun(const ConsoleRun&) = delete;
    ConsoleRun& operator=(const ConsoleRun&) = delete;

    // Reads what the console shows for `span`, or until it shows `text` at
    // least `times` times, or until the run ends.
    void readFor(std::chrono::milliseconds span, std::string_view text = {},
                 std::size_t times = 1) {
        const auto end = Clock::now() + span;
        while (Clock::now() < end && !ended()) {
            if (!text.empty() && count(text) >= times) return;
            pollfd waiting{terminal_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) continue;
            char chunk[4096];
            const ssize_t got = ::read(terminal_, chunk, sizeof chunk);
            if (got > 0) shown_.append(chunk, static_cast<std::size_t>(got));
        }
    }
    void type(const std::string& keys) {
        if (::write(terminal_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
            throw std::runtime_error("cannot type at the console");
        }
    }
    bool ended() {
        if (!ended_) ended_ = ::waitpid(child_, &status_, WNOHANG) == child_;
        return ended_;
    }
    // Reads on until the run ends; false when it has not ended by then.
    bool waitForEnd(std::chrono::seconds limit) {
        readFor(limit);
        return ended();
    }
    std::size_t count(std::string_view text) const {
        std::size_t found = 0;
        for (auto at = shown_.find(text); at != std::string::npos; at = shown_.find(text, at + 1))
            ++found;
        return found;
    }
    const std::string& shown() const { return shown_; }
    int status() const { return status_; }

private:
    pid_t child_ = -1;
    int terminal_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::string shown_;
};

TEST(WindowsConsoleTest, AtAConsoleTheReportWaitsForOneKeyAndCtrlCIsAKey) {
    if (!testing::programRunsUnderWine()) GTEST_SKIP() << "Windows only: wine's console";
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
        ConsoleRun run(board);
        run.readFor(std::chrono::seconds(60), "Hit any key");
        EXPECT_EQ(run.count("Illegal function call"), 1u) << testing::hex(run.shown());
        ASSERT_EQ(run.count("Hit any key"), 1u) << testing::hex(run.shown());
        run.readFor(std::chrono::milliseconds(1500));
        EXPECT_FALSE(run.ended()) << "the run ended without a key";
        run.type(key.bytes);
        ASSERT_TRUE(run.waitForEnd(std::chrono::seconds(30))) << "the key did not end the wait";
        EXPECT_TRUE(WIFEXITED(run.status()) && WEXITSTATUS(run.status()) == 0)
            << "status " << run.status();
    }
}

// Ctrl-C in the middle of a pass: it waits while a notice is written, so
// however the run ends, every marked notice has its copy. Without the hold
// about every other try leaves one marked without it, so a few tries catch
// a lost hold.
TEST(WindowsConsoleTest, CtrlCDuringThePassNeverLeavesANoticeMarkedWithoutItsCopy) {
    if (!testing::programRunsUnderWine()) GTEST_SKIP() << "Windows only: wine's console";
    constexpr std::size_t notices = 6000;
    const std::string notice = testing::noticeRecord(" #3 x");
    int interrupted = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
        TempBoard board;
        board.writeMessages(std::vector<std::string>(notices, notice));
        board.writeUsers(testing::userFileBytes(10));
        ConsoleRun run(board);
        run.readFor(std::chrono::seconds(60), "3 x", 200);  // well into the pass
        run.type("\x03");
        ASSERT_TRUE(run.waitForEnd(std::chrono::seconds(120)));
        const std::string messages = board.messages();
        ASSERT_EQ(messages.size() % testing::recordWidth, 0u) << "a torn record";
        std::size_t marked = 0;
        for (std::size_t k = 0; k < notices; ++k)
            marked += messages[k * testing::recordWidth + 1] == '!';
        const std::size_t copies = messages.size() / testing::recordWidth - notices;
        EXPECT_EQ(marked, copies);
        EXPECT_EQ(board.users()[testing::flagOffset(3)], copies > 0 ? 4 : 0);
        if (copies < notices) ++interrupted;
    }
    EXPECT_GT(interrupted, 0) << "Ctrl-C never ended a run";
}

}  // namespace
}  // namespace vantelos
