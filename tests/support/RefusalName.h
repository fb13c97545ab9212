#pragma once

// Names of the refusal kinds, for test output; the same on every host.

#include <string_view>

#include "platform/Platform.h"

namespace vantelos::testing {

std::string_view refusalName(platform::Refusal kind);

}  // namespace vantelos::testing
