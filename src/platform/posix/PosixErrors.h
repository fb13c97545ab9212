#pragma once

// How this host's error numbers sort into the refusal kinds. Kept apart from
// the file system so that the table can be tested as a table.

#include "platform/ErrorTable.h"
#include "platform/Platform.h"

namespace vantelos::platform::posix {

using platform::Call;

// `error` is an errno value.
Refusal classify(int error, Call call);

}  // namespace vantelos::platform::posix
