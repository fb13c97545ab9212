// Standard output and error, the terminal tests and the key wait, over POSIX calls.

#include <cerrno>
#include <csignal>
#include <ctime>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Platform.h"
#include "platform/posix/InterruptSignals.h"

namespace vantelos::platform {

namespace {

using posix::interruptSignals;

constexpr int keyboard = STDIN_FILENO;

void pause(long milliseconds) {
    timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool readByte(unsigned char& byte) {
    for (;;) {
        const ssize_t got = ::read(keyboard, &byte, 1);
        if (got == 1) return true;
        if (got < 0 && errno == EINTR) continue;
        return false;  // end of file, hang-up or another error: stop waiting
    }
}

// A key such as an arrow sends several bytes; the rest of them must not
// reach the shell after the run. Bounded, so a flood of input cannot keep
// the program here.
void discardRestOfKey() {
    for (int round = 0; round < 64; ++round) {
        pollfd waiting{keyboard, POLLIN, 0};
        if (::poll(&waiting, 1, 30) <= 0 || (waiting.revents & POLLIN) == 0) return;
        unsigned char rest[64];
        const ssize_t got = ::read(keyboard, rest, sizeof rest);
        if (got <= 0) return;
    }
}

// The settings that the key wait changed, for a signal that ends the
// program during the wait. Written before the handlers are installed and
// only read by them.
termios waitSavedModes;

// Async-signal-safe: puts the terminal back, then lets the signal take its
// usual effect once the handler returns and the signal is unblocked.
extern "C" void restoreModesAndResignal(int signal) {
    const int error = errno;
    ::tcsetattr(keyboard, TCSANOW, &waitSavedModes);
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    ::sigaction(signal, &usual, nullptr);
    (void)::raise(signal);  // a handler has no one to tell if this fails
    errno = error;
}

// While it lives, a signal that would end the program restores the saved
// terminal settings first. A signal that was ignored stays ignored.
class ModesRestoredOnSignal {
public:
    explicit ModesRestoredOnSignal(const termios& saved) {
        waitSavedModes = saved;
        struct sigaction restoring {};
        restoring.sa_handler = restoreModesAndResignal;
        sigemptyset(&restoring.sa_mask);
        for (int signal : interruptSignals) sigaddset(&restoring.sa_mask, signal);
        for (std::size_t i = 0; i < std::size(interruptSignals); ++i) {
            const int signal = interruptSignals[i];
            ::sigaction(signal, nullptr, &previous_[i]);
            installed_[i] = previous_[i].sa_handler != SIG_IGN;
            if (installed_[i]) ::sigaction(signal, &restoring, nullptr);
        }
    }
    ~ModesRestoredOnSignal() {
        for (std::size_t i = 0; i < std::size(interruptSignals); ++i) {
            if (installed_[i]) ::sigaction(interruptSignals[i], &previous_[i], nullptr);
        }
    }
    ModesRestoredOnSignal(const ModesRestoredOnSignal&) = delete;
    ModesRestoredOnSignal& operator=(const ModesRestoredOnSignal&) = delete;

private:
    struct sigaction previous_[std::size(interruptSignals)]{};
    bool installed_[std::size(interruptSignals)]{};
};

void writeAll(int stream, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(stream, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;  // a lost console is not the run's concern
        done += static_cast<std::size_t>(wrote);
    }
}

class HostConsole final : public Console {
public:
    // A standard stream that was closed when the program started would be
    // handed out again by the next open, and the console lines would then be
    // written into a data file. Such a stream is pointed at /dev/null before
    // any file is opened.
    HostConsole() {
        for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
            const int nothing = ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (nothing >= 0 && nothing != stream) {
                ::dup2(nothing, stream);
                ::close(nothing);
            }
        }
    }

    void writeOut(std::string_view bytes) override { writeAll(STDOUT_FILENO, bytes); }
    void writeErr(std::string_view bytes) override { writeAll(STDERR_FILENO, bytes); }

    bool stdinIsTerminal() override { return ::isatty(keyboard) == 1; }
    bool stdoutIsTerminal() override { return ::isatty(STDOUT_FILENO) == 1; }

    void awaitKeyPress() override {
        // A run in a background job would be stopped by the terminal as soon
        // as it touched the settings; it has no key to wait for anyway. Only
        // a terminal that names another foreground group means that: at a
        // terminal that is not the controlling one, tcgetpgrp fails, and no
        // job control applies there.
        const pid_t foreground = ::tcgetpgrp(keyboard);
        if (foreground != -1 && foreground != ::getpgrp()) return;
        pause(250);
        ::tcflush(keyboard, TCIFLUSH);
        termios saved;
        if (::tcgetattr(keyboard, &saved) != 0) return;
        termios raw = saved;
        // No echo, no line editing, and no signal keys: Ctrl-C is a key
        // like any other while the settings are changed.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        // Nor flow control: Ctrl-S and Ctrl-Q are keys too.
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        const ModesRestoredOnSignal restoredOnSignal(saved);
        if (::tcsetattr(keyboard, TCSANOW, &raw) != 0) return;
        unsigned char key;
        if (readByte(key)) discardRestOfKey();
        ::tcsetattr(keyboard, TCSANOW, &saved);
    }
};

}  // namespace

Console& hostConsole() {
    static HostConsole console;
    return console;
}

}  // namespace vantelos::platform
