// The program at a sysop's console: the real binary on a pseudo-terminal.
// Covers the key wait after a fatal report and the display of echoed text,
// which must not be able to drive the terminal.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Board.h"

namespace vantelos {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::hex;
using testing::TempBoard;

// Generous for what must happen, short for what must not have happened yet:
// the machine may be loaded, and a slow pass must not fail a test.
constexpr auto shouldHappen = 10s;
constexpr auto shouldNotHappenYet = 700ms;

constexpr std::string_view prompt = "Hit any key to return to system";

enum class Input { terminal, nullDevice };
enum class Output { terminal, pipe };

struct Setup {
    Input input = Input::terminal;
    Output output = Output::terminal;
    // Keys that the sysop has typed before the program even starts, so
    // surely before any prompt.
    std::string_view keysTypedAtOnce = {};
    // As under nohup: a hang-up then shows only as the terminal's end.
    bool hangUpSignalIgnored = false;
    // The terminal stays standard input and output but is not the
    // program's controlling terminal, as a supervisor may hand it over.
    bool notControlling = false;
};

// A fresh terminal's settings with output processing off, so that the
// bytes read from the master are exactly those the program wrote. Echo and
// line editing stay as a real console has them.
termios freshTerminalSettings() {
    int master = -1;
    int slave = -1;
    termios settings{};
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
        ::tcgetattr(slave, &settings);
        ::close(slave);
        ::close(master);
    }
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    return settings;
}

std::string describe(const termios& t) {
    char flags[128];
    std::snprintf(flags, sizeof flags, "iflag %o oflag %o cflag %o lflag %o cc ",
                  static_cast<unsigned>(t.c_iflag), static_cast<unsigned>(t.c_oflag),
                  static_cast<unsigned>(t.c_cflag), static_cast<unsigned>(t.c_lflag));
    return flags + hex(std::string_view(reinterpret_cast<const char*>(t.c_cc), NCCS));
}

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, NCCS) == 0 &&
           ::cfgetispeed(&a) == ::cfgetispeed(&b) && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

// One run of a program with its controlling terminal on a pseudo-terminal
// (forkpty), standard input or output optionally redirected. The test holds
// the slave side open as well, to read its settings and its input queue
// after the program has gone. Every wait is bounded; a child still running
// at the end is killed.
class TerminalRun {
public:
    TerminalRun(const std::filesystem::path& directory, const Setup& setup) {
        const std::string program = testing::programPath();
        const std::string workingDirectory = directory.string();
        int outputPipe[2] = {-1, -1};
        int go[2] = {-1, -1};
        if (setup.output == Output::pipe && ::pipe(outputPipe) != 0)
            throw std::runtime_error("pipe");
        if (::pipe(go) != 0) throw std::runtime_error("pipe");
        termios settings = freshTerminalSettings();
        child_ = ::forkpty(&master_, nullptr, &settings, nullptr);
        if (child_ < 0) throw std::runtime_error("forkpty failed");
        if (child_ == 0) {
            // Wait until the test has the terminal in hand, so that nothing
            // depends on how the two processes happen to be scheduled.
            ::close(go[1]);
            char byte;
            if (::read(go[0], &byte, 1) != 1) ::_exit(125);
            ::close(go[0]);
            // A signal's default action must not leave a core file behind.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            if (setup.notControlling) {
                // Giving the terminal up hangs up its foreground group,
                // which is this very process.
                ::signal(SIGHUP, SIG_IGN);
                if (::ioctl(STDIN_FILENO, TIOCNOTTY) != 0) ::_exit(124);
                ::signal(SIGHUP, SIG_DFL);
            }
            if (setup.hangUpSignalIgnored) ::signal(SIGHUP, SIG_IGN);
            if (setup.output == Output::pipe) {
                ::dup2(outputPipe[1], STDOUT_FILENO);
                ::close(outputPipe[0]);
                ::close(outputPipe[1]);
            }
            if (setup.input == Input::nullDevice) {
                const int nothing = ::open("/dev/null", O_RDONLY);
                ::dup2(nothing, STDIN_FILENO);
                ::close(nothing);
            }
            if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
            testing::execProgram(program, {});
            ::_exit(127);
        }
        ::close(go[0]);
        pipe_ = outputPipe[0];
        if (outputPipe[1] >= 0) ::close(outputPipe[1]);

        char name[128];
        if (::ptsname_r(master_, name, sizeof name) == 0) slave_ = ::open(name, O_RDWR | O_NOCTTY);
        if (slave_ < 0) {
            ::close(go[1]);
            release();
            throw std::runtime_error("cannot open the terminal's slave side");
        }
        ::tcgetattr(slave_, &settingsBefore_);
        if (!setup.keysTypedAtOnce.empty()) {
            // The terminal echoes the keys once they wait in its input queue.
            type(setup.keysTypedAtOnce);
            if (!waitForScreen(setup.keysTypedAtOnce))
                ADD_FAILURE() << "the early keys were not echoed";
        }
        const bool started = ::write(go[1], "g", 1) == 1;
        ::close(go[1]);
        if (!started) {
            release();
            throw std::runtime_error("cannot start the program");
        }
    }

    ~TerminalRun() { release(); }

    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    void type(std::string_view keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // What the terminal has shown so far.
    const std::string& screen() const { return screen_; }
    // What went to the pipe (after the program has ended).
    const std::string& piped() const { return piped_; }

    bool waitForScreen(std::string_view text, std::chrono::milliseconds limit = shouldHappen) {
        const auto deadline = Clock::now() + limit;
        while (screen_.find(text) == std::string::npos) {
            if (Clock::now() >= deadline) return false;
            pump(20ms);
        }
        return true;
    }

    // The program has put the terminal into its key-wait mode: it has
    // discarded the keys typed so far and is about to read one.
    bool waitForKeyWait() {
        const auto deadline = Clock::now() + shouldHappen;
        while (Clock::now() < deadline) {
            if ((settingsNow().c_lflag & ICANON) == 0) return true;
            if (!running()) return false;
            pump(5ms);
        }
        return false;
    }

    bool running() {
        if (ended_) return false;
        int status = 0;
        const pid_t got = ::waitpid(child_, &status, WNOHANG);
        if (got == child_) {
            ended_ = true;
            if (WIFEXITED(status)) exitStatus_ = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
            return false;
        }
        return got == 0;
    }

    // True when the program stays running for the whole interval.
    bool keepsRunningFor(std::chrono::milliseconds interval) {
        const auto deadline = Clock::now() + interval;
        while (Clock::now() < deadline) {
            if (!running()) return false;
            pump(10ms);
        }
        return running();
    }

    bool waitForExit(std::chrono::milliseconds limit = shouldHappen) {
        const auto deadline = Clock::now() + limit;
        while (running()) {
            if (Clock::now() >= deadline) return false;
            pump(10ms);
        }
        if (pipe_ >= 0) drainPipe();
        return true;
    }

    int exitStatus() const { return exitStatus_; }
    int signal() const { return signal_; }

    termios settingsBefore() const { return settingsBefore_; }
    termios settingsNow() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        return now;
    }

    // Whatever is left in the terminal's input queue, for the shell to read
    // next. Changes the settings to read it, so take them first.
    std::string pendingInput() {
        termios peek = settingsNow();
        peek.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        peek.c_cc[VMIN] = 0;
        peek.c_cc[VTIME] = 3;  // tenths of a second for the first byte
        ::tcsetattr(slave_, TCSANOW, &peek);
        std::string left;
        char chunk[256];
        ssize_t got;
        while ((got = ::read(slave_, chunk, sizeof chunk)) > 0)
            left.append(chunk, static_cast<std::size_t>(got));
        return left;
    }

    void sendSignal(int signal) { ::kill(child_, signal); }

    // The line drops: the terminal's master side goes away.
    void hangUp() {
        ::close(slave_);
        slave_ = -1;
        ::close(master_);
        master_ = -1;
    }

private:
    void release() {
        if (running()) {
            ::kill(child_, SIGKILL);
            int status = 0;
            while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
            }
            ended_ = true;
        }
        for (int* fd : {&slave_, &master_, &pipe_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

    void pump(std::chrono::milliseconds wait) {
        if (master_ < 0) {
            ::poll(nullptr, 0, static_cast<int>(wait.count()));
            return;
        }
        pollfd ready{master_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(wait.count())) > 0 &&
            (ready.revents & POLLIN) != 0) {
            char chunk[4096];
            const ssize_t got = ::read(master_, chunk, sizeof chunk);
            if (got > 0) screen_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    void drainPipe() {
        piped_ += testing::readToEnd(pipe_);
        ::close(pipe_);
        pipe_ = -1;
    }

    pid_t child_ = -1;
    int master_ = -1;
    int slave_ = -1;
    int pipe_ = -1;
    termios settingsBefore_{};
    std::string screen_;
    std::string piped_;
    bool ended_ = false;
    int exitStatus_ = -1;
    int signal_ = 0;
};

// A board whose one notice fails after its echo: "-5 x" is read as -5,
// which no recipient byte can hold (code 5), while record 1 is worked on.
class KeyWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        VANTELOS_POSIX_ONLY("needs a pseudo-terminal");
        prepare(board);
    }

    // A run marks the notice, so each run needs a board of its own.
    static void prepare(const TempBoard& fresh) {
        fresh.writeMessages({testing::noticeRecord(" #-5 x")});
        fresh.writeUsers(testing::userFileBytes(2));
    }

    TempBoard board;
    const std::string echo = "-5 x\r\n";
    const std::string report =
        "\r\nIllegal function call in line No line number in module VANTELOS at address 0000:0001\r\n";
    const std::string waitScreen = echo + report + "\r\n" + std::string(prompt);
};

TEST_F(KeyWaitTest, PromptFollowsTheReportAndKeysTypedBeforeItDoNotEndTheWait) {
    const std::string early = "qqq";
    TerminalRun run(board.root(), {.keysTypedAtOnce = early});
    ASSERT_TRUE(run.waitForScreen(prompt)) << hex(run.screen());
    ASSERT_TRUE(run.waitForKeyWait()) << "the program never waited for a key";
    EXPECT_TRUE(run.keepsRunningFor(shouldNotHappenYet))
        << "a key typed before the prompt ended the wait";

    run.type("k");
    ASSERT_TRUE(run.waitForExit()) << "the next key did not end the wait";
    EXPECT_EQ(run.exitStatus(), 0);
    ASSERT_TRUE(run.waitForScreen(std::string(prompt) + "\r\n"));

    // The terminal echoed the early keys as they were typed, as any console
    // does; apart from them the screen holds exactly the program's bytes,
    // and the key that ended the wait is not echoed.
    std::string shown = run.screen();
    const std::size_t at = shown.find(early);
    ASSERT_NE(at, std::string::npos) << hex(shown);
    shown.erase(at, early.size());
    EXPECT_EQ(shown, waitScreen + "\r\n") << hex(shown);
}

struct Key {
    const char* name;
    std::string_view bytes;
};

void PrintTo(const Key& key, std::ostream* out) {
    *out << key.name << " (" << hex(key.bytes) << ")";
}

class AnyKeyTest : public KeyWaitTest, public ::testing::WithParamInterface<Key> {};

// Each key ends the wait with exit status 0, is not echoed, leaves nothing
// of itself for the shell to read, and the terminal's settings come back
// exactly as they were.
TEST_P(AnyKeyTest, EndsTheWaitAndLeavesTheTerminalAsFound) {
    TerminalRun run(board.root(), {});
    ASSERT_TRUE(run.waitForKeyWait());
    EXPECT_FALSE(sameSettings(run.settingsNow(), run.settingsBefore()))
        << "the wait should change the settings while it lasts";

    run.type(GetParam().bytes);
    ASSERT_TRUE(run.waitForExit()) << "the key did not end the wait";
    EXPECT_EQ(run.signal(), 0) << "killed by a signal";
    EXPECT_EQ(run.exitStatus(), 0);
    ASSERT_TRUE(run.waitForScreen(std::string(prompt) + "\r\n")) << hex(run.screen());
    EXPECT_EQ(run.screen(), waitScreen + "\r\n") << hex(run.screen());

    const termios after = run.settingsNow();
    EXPECT_TRUE(sameSettings(after, run.settingsBefore()))
        << "before: " << describe(run.settingsBefore()) << "\nafter:  " << describe(after);
    EXPECT_EQ(hex(run.pendingInput()), "") << "part of the key was left for the shell";
}

INSTANTIATE_TEST_SUITE_P(Keys, AnyKeyTest,
                         ::testing::Values(Key{"Letter", "k"}, Key{"CtrlC", "\x03"},
                                           Key{"CtrlBackslash", "\x1c"}, Key{"CtrlZ", "\x1a"},
                                           Key{"CtrlS", "\x13"}, Key{"CtrlQ", "\x11"},
                                           Key{"ArrowUp", "\x1b[A"}, Key{"F5", "\x1b[15~"}),
                         [](const ::testing::TestParamInfo<Key>& info) { return info.param.name; });

TEST_F(KeyWaitTest, AHangUpWhileWaitingEndsTheRunAtOnce) {
    {
        SCOPED_TRACE("hang-up signal in force");
        TerminalRun run(board.root(), {});
        ASSERT_TRUE(run.waitForKeyWait());
        run.hangUp();
        ASSERT_TRUE(run.waitForExit()) << "the program kept waiting on a terminal that is gone";
        // Ended by the signal or by the failed read: both are fine.
        EXPECT_TRUE(run.exitStatus() == 0 || run.signal() == SIGHUP)
            << "exit " << run.exitStatus() << " signal " << run.signal();
    }
    {
        SCOPED_TRACE("hang-up signal ignored");
        TempBoard second;
        prepare(second);
        TerminalRun run(second.root(), {.hangUpSignalIgnored = true});
        ASSERT_TRUE(run.waitForKeyWait());
        run.hangUp();
        // Only the failed read can end the wait now: it must not hang or spin.
        ASSERT_TRUE(run.waitForExit()) << "the program kept waiting on a terminal that is gone";
        EXPECT_EQ(run.signal(), 0);
        EXPECT_EQ(run.exitStatus(), 0);
    }
}

// Job control applies only to the controlling terminal: at any other
// terminal the program is no background job and waits like at its own.
TEST_F(KeyWaitTest, WaitsAtATerminalThatIsNotTheControllingOne) {
    TerminalRun run(board.root(), {.notControlling = true});
    ASSERT_TRUE(run.waitForKeyWait())
        << "the program never waited for a key; exit " << run.exitStatus() << "\n"
        << hex(run.screen());
    EXPECT_TRUE(run.keepsRunningFor(shouldNotHappenYet)) << "the wait ended by itself";
    run.type("k");
    ASSERT_TRUE(run.waitForExit()) << "the key did not end the wait";
    EXPECT_EQ(run.signal(), 0);
    EXPECT_EQ(run.exitStatus(), 0);
    ASSERT_TRUE(run.waitForScreen(std::string(prompt) + "\r\n")) << hex(run.screen());
    EXPECT_EQ(run.screen(), waitScreen + "\r\n") << "the key was echoed: " << hex(run.screen());
    const termios after = run.settingsNow();
    EXPECT_TRUE(sameSettings(after, run.settingsBefore()))
        << "before: " << describe(run.settingsBefore()) << "\nafter:  " << describe(after);
}

// A supervisor's stop or a kill during the wait: the terminal gets its
// settings back, and the signal still ends the program as it always does.
TEST_F(KeyWaitTest, ASignalDuringTheWaitRestoresTheTerminalAndStillEndsTheProgram) {
    for (const int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
        SCOPED_TRACE(::strsignal(signal));
        TempBoard fresh;
        prepare(fresh);
        TerminalRun run(fresh.root(), {});
        ASSERT_TRUE(run.waitForKeyWait());
        run.sendSignal(signal);
        ASSERT_TRUE(run.waitForExit()) << "the signal did not end the program";
        EXPECT_EQ(run.signal(), signal) << "exit " << run.exitStatus();
        const termios after = run.settingsNow();
        EXPECT_TRUE(sameSettings(after, run.settingsBefore()))
            << "before: " << describe(run.settingsBefore()) << "\nafter:  " << describe(after);
    }
}

TEST_F(KeyWaitTest, InputRedirectedShowsTheReportWithoutPromptOrWait) {
    TerminalRun run(board.root(), {.input = Input::nullDevice});
    ASSERT_TRUE(run.waitForExit()) << "the program waited with no keyboard";
    EXPECT_EQ(run.exitStatus(), 0);
    ASSERT_TRUE(run.waitForScreen(report)) << hex(run.screen());
    EXPECT_EQ(run.screen(), echo + report) << hex(run.screen());
}

TEST_F(KeyWaitTest, OutputRedirectedGetsExactlyTheReportAndNoPrompt) {
    TerminalRun run(board.root(), {.output = Output::pipe});
    ASSERT_TRUE(run.waitForExit()) << "the program waited with its output redirected";
    EXPECT_EQ(run.exitStatus(), 0);
    EXPECT_EQ(run.piped(), echo + report) << hex(run.piped());
    EXPECT_EQ(run.screen(), "") << hex(run.screen());
}

// The user-number text comes from the board's message file: at a console it
// is shown, never obeyed; redirected, it stays byte for byte.
struct Display {
    const char* name;
    std::string_view text;   // the four bytes after " #"
    std::string_view shown;  // at the console, with the line end
    std::string_view raw;    // to a pipe, with the line end
};

void PrintTo(const Display& display, std::ostream* out) { *out << hex(display.text); }

class SanitizedDisplayTest : public ::testing::TestWithParam<Display> {
protected:
    void SetUp() override { VANTELOS_POSIX_ONLY("needs a pseudo-terminal"); }
};

TEST_P(SanitizedDisplayTest, ShownAtTheConsoleAndExactWhenRedirected) {
    const Display& c = GetParam();
    ASSERT_EQ(c.text.size(), 4u);
    TempBoard board;
    board.writeMessages({testing::noticeRecord(" #" + std::string(c.text))});
    board.writeUsers(testing::userFileBytes(2));
    TempBoard sameBoard;
    sameBoard.writeMessages({testing::noticeRecord(" #" + std::string(c.text))});
    sameBoard.writeUsers(testing::userFileBytes(2));

    {
        TerminalRun run(board.root(), {});
        ASSERT_TRUE(run.waitForExit());
        EXPECT_EQ(run.exitStatus(), 0);
        ASSERT_TRUE(run.waitForScreen(c.shown)) << hex(run.screen());
        EXPECT_EQ(hex(run.screen()), hex(c.shown));
        for (const char byte : run.screen()) {
            const auto b = static_cast<unsigned char>(byte);
            const bool control = (b < 0x20 && b != '\r' && b != '\n') || (b >= 0x7F && b <= 0x9F);
            EXPECT_FALSE(control) << "raw control byte " << hex(std::string(1, byte))
                                  << " reached the terminal";
        }
    }

    const testing::ProgramResult piped = testing::runProgram(sameBoard.root());
    EXPECT_EQ(piped.exitStatus, 0);
    EXPECT_EQ(hex(piped.output), hex(c.raw));
    // Both runs did the same job.
    EXPECT_EQ(board.messages(), sameBoard.messages());
}

INSTANTIATE_TEST_SUITE_P(
    ControlBytes, SanitizedDisplayTest,
    ::testing::Values(Display{"ClearScreen", "\x1b[2J", "^[[2J\r\n", "\x1b[2J\r\n"},
                      Display{"TitleSequence", "\x1b]0;", "^[]0;\r\n", "\x1b]0;\r\n"},
                      Display{"Bell",
                              "\x07"
                              "abc",
                              "^Gabc\r\n",
                              "\x07"
                              "abc\r\n"},
                      Display{"Delete",
                              "\x7f"
                              "abc",
                              "^?abc\r\n",
                              "\x7f"
                              "abc\r\n"},
                      Display{"EightBitControlSequence",
                              "\x9b"
                              "2J ",
                              "<9B>2J \r\n",
                              "\x9b"
                              "2J \r\n"},
                      Display{"EncodedControlSequence",
                              "\xc2\x9b"
                              "2J",
                              "\xc2<9B>2J\r\n",
                              "\xc2\x9b"
                              "2J\r\n"},
                      Display{"LineEndsAndNul", std::string_view("\x01\n\r\0", 4), "^A\r\n\r\n\r\n",
                              "\x01\r\n\r\n\r\n"}),
    [](const ::testing::TestParamInfo<Display>& info) { return info.param.name; });

}  // namespace
}  // namespace vantelos
