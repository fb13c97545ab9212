#pragma once

// The pure part of the interrupt hold, kept apart so that it can be tested
// without the system sending an event.

#include "platform/windows/Windows.h"

namespace vantelos::platform::win32 {

// True for the console control events that end the program, and that the
// hold therefore keeps waiting until the notice being written is done.
bool endsAfterTheNotice(DWORD event);

}  // namespace vantelos::platform::win32
