#pragma once

#include <memory>
#include <ostream>

#include "show/Output.h"

namespace vantelos::show {

// The board as one JSON document, UTF-8, streamed as the notices come.
std::unique_ptr<Output> makeJsonOutput(std::ostream& out);

}  // namespace vantelos::show
