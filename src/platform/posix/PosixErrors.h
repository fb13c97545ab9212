#pragma once

// How this host's error numbers sort into the refusal kinds. Kept apart from
// the file system so that the table can be tested as a table.

#include <cerrno>

#include "platform/ErrorTable.h"
#include "platform/Platform.h"

namespace vantelos::platform::posix {

using platform::Call;

// `error` is an errno value.
Refusal classify(int error, Call call);

// Makes a call again for as long as a signal interrupts it before it has
// done anything; a result below 0 is a failure, with errno set.
template <typename Made>
auto uninterrupted(Made made) {
    decltype(made()) result;
    do {
        result = made();
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace vantelos::platform::posix
