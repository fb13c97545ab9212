// The interrupt hold over Win32 calls: the console's control events wait
// for the notice being written.

#include <atomic>

#include "platform/Platform.h"
#include "platform/windows/ControlEvents.h"

namespace vantelos::platform {

namespace win32 {

// Log-off and shutdown reach a console program as well as Ctrl-C, Ctrl-Break
// and the console's close, and Windows' own handler would end the program
// at once on any of them, in the middle of a notice. The system allows a
// handler several seconds for the last three, far more than a notice takes.
bool endsAfterTheNotice(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: return true;
        default: return false;
    }
}

}  // namespace win32

namespace {

// The control events arrive on a thread of their own. Their handler ends
// the process as the default one would, but only once it holds the lock
// that a notice holds while it is written: a decision taken on that thread
// and carried out a moment later could otherwise land in the middle of the
// next notice. No notice starts once one of them is pending.
SRWLOCK noticeBeingWritten = SRWLOCK_INIT;
std::atomic<bool> interruptPending{false};

BOOL WINAPI endAfterTheNotice(DWORD event) {
    if (!win32::endsAfterTheNotice(event)) return FALSE;
    interruptPending.store(true);
    ::AcquireSRWLockExclusive(&noticeBeingWritten);
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
    return TRUE;
}

class HostSignals final : public Signals {
public:
    // A write to a closed pipe simply fails on this host, and there is no
    // file-size signal: nothing to change.
    void letFailingWritesReport() override {}

    void holdInterrupts() override {
        if (!installed_) installed_ = ::SetConsoleCtrlHandler(endAfterTheNotice, TRUE) != 0;
        ::AcquireSRWLockExclusive(&noticeBeingWritten);
        if (interruptPending.load()) {
            // The handler is about to end the process; the notice waits for it.
            ::ReleaseSRWLockExclusive(&noticeBeingWritten);
            for (;;) ::Sleep(INFINITE);
        }
    }

    void releaseInterrupts() override { ::ReleaseSRWLockExclusive(&noticeBeingWritten); }

private:
    bool installed_ = false;
};

}  // namespace

Signals& hostSignals() {
    static HostSignals signals;
    return signals;
}

}  // namespace vantelos::platform
