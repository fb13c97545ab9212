// Standard output, the console tests and the key wait, over Win32 calls.

#include <algorithm>

#include "platform/Platform.h"
#include "platform/windows/ConsoleInput.h"

namespace vantelos::platform {

namespace win32 {

DWORD rawInputMode(DWORD saved) {
    return saved &
           ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
}

bool endsKeyWait(const INPUT_RECORD& event) {
    if (event.EventType != KEY_EVENT || event.Event.KeyEvent.bKeyDown == FALSE) return false;
    switch (event.Event.KeyEvent.wVirtualKeyCode) {
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL: return false;
        default: return true;
    }
}

bool isConsole(HANDLE handle) {
    DWORD mode;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace win32

namespace {

// Set by the console's control thread when Ctrl-Break (or Ctrl-C) arrives
// during the key wait, which then ends instead of the process.
HANDLE keyWaitBreak = nullptr;

BOOL WINAPI endKeyWait(DWORD event) {
    if (event != CTRL_BREAK_EVENT && event != CTRL_C_EVENT) return FALSE;
    ::SetEvent(keyWaitBreak);
    return TRUE;
}

// Until a key ends the wait, Ctrl-Break arrives, or the input fails or closes.
void readUntilKey(HANDLE in) {
    const HANDLE waitFor[] = {in, keyWaitBreak};
    for (;;) {
        if (::WaitForMultipleObjects(2, waitFor, FALSE, INFINITE) != WAIT_OBJECT_0) return;
        INPUT_RECORD event;
        DWORD got = 0;
        if (::ReadConsoleInputW(in, &event, 1, &got) == 0 || got == 0) return;
        if (win32::endsKeyWait(event)) return;
    }
}

// A missing standard handle stays null, and writes to it are no-ops.
void writeAll(DWORD stream, std::string_view bytes) {
    const HANDLE out = ::GetStdHandle(stream);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    // WriteFile, not the C runtime: the bytes go out exactly as made,
    // CR LF included.
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (::WriteFile(out, bytes.data() + done, chunk, &wrote, nullptr) == 0 || wrote == 0) {
            return;  // a lost console or a closed pipe is not the run's concern
        }
        done += wrote;
    }
}

class HostConsole final : public Console {
public:
    void writeOut(std::string_view bytes) override { writeAll(STD_OUTPUT_HANDLE, bytes); }
    void writeErr(std::string_view bytes) override { writeAll(STD_ERROR_HANDLE, bytes); }

    bool stdinIsTerminal() override { return win32::isConsole(::GetStdHandle(STD_INPUT_HANDLE)); }
    bool stdoutIsTerminal() override { return win32::isConsole(::GetStdHandle(STD_OUTPUT_HANDLE)); }

    void awaitKeyPress() override {
        const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
        if (!win32::isConsole(in)) return;
        ::Sleep(250);
        ::FlushConsoleInputBuffer(in);
        DWORD mode = 0;
        if (::GetConsoleMode(in, &mode) == 0) return;
        const DWORD saved = mode;
        if (keyWaitBreak == nullptr) keyWaitBreak = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (keyWaitBreak == nullptr) return;
        ::ResetEvent(keyWaitBreak);
        ::SetConsoleCtrlHandler(endKeyWait, TRUE);
        if (::SetConsoleMode(in, win32::rawInputMode(saved)) != 0) {
            readUntilKey(in);
            ::SetConsoleMode(in, saved);
        }
        ::SetConsoleCtrlHandler(endKeyWait, FALSE);
    }
};

}  // namespace

Console& hostConsole() {
    static HostConsole console;
    return console;
}

}  // namespace vantelos::platform
