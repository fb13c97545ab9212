#pragma once

// The pure parts of the key wait, kept apart so that they can be tested
// without a console.

#include "platform/windows/Windows.h"

namespace vantelos::platform::win32 {

// The input mode for the wait: no line editing, no echo, and Ctrl-C a key
// like any other.
DWORD rawInputMode(DWORD saved);

// True for the press of a key that is not only a modifier; Shift, Ctrl, Alt
// and the lock keys alone, key releases, and mouse, focus, menu and resize
// events do not end the wait.
bool endsKeyWait(const INPUT_RECORD& event);

// True when the handle is a console; NUL and pipes are not, although the C
// runtime and GetFileType call NUL a character device.
bool isConsole(HANDLE handle);

}  // namespace vantelos::platform::win32
