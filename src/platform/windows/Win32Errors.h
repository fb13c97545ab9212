#pragma once

// How this host's error numbers sort into the refusal kinds. Kept apart from
// the file system so that the table can be tested as a table.

#include <cstdint>

#include "platform/ErrorTable.h"
#include "platform/Platform.h"

namespace vantelos::platform::win32 {

using platform::Call;

// `error` is a GetLastError() value.
Refusal classify(std::uint32_t error, Call call);

}  // namespace vantelos::platform::win32
