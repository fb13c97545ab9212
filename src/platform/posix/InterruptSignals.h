#pragma once

// The signals that interrupt the program, in one place for both of their
// users: the hold while a notice is written, and the key wait, which
// catches them to put the terminal back first.

#include <csignal>

namespace vantelos::platform::posix {

inline constexpr int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace vantelos::platform::posix
