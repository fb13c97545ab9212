// The process's signal handling over POSIX calls: the signals that would
// end the program at a failing write, and the hold of the interrupts.

#include <csignal>

#include "platform/Platform.h"
#include "platform/posix/InterruptSignals.h"

namespace vantelos::platform {

namespace {

using posix::interruptSignals;

class HostSignals final : public Signals {
public:
    // A write to a lost console raises SIGPIPE, and one past a file-size
    // limit SIGXFSZ; ignored, each comes back as a failed or short write.
    void letFailingWritesReport() override {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, nullptr);
        ::sigaction(SIGXFSZ, &ignore, nullptr);
    }

    void holdInterrupts() override {
        sigset_t interrupts;
        sigemptyset(&interrupts);
        for (int signal : interruptSignals) sigaddset(&interrupts, signal);
        ::sigprocmask(SIG_BLOCK, &interrupts, &previous_);
    }

    void releaseInterrupts() override { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_{};
};

}  // namespace

Signals& hostSignals() {
    static HostSignals signals;
    return signals;
}

}  // namespace vantelos::platform
