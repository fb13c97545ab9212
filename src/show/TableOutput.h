#pragma once

#include <memory>
#include <ostream>

#include "show/Output.h"

namespace vantelos::show {

// The board for people: a short summary of the files, then a table of the
// notices that fits 80 columns.
std::unique_ptr<Output> makeTableOutput(std::ostream& out);

}  // namespace vantelos::show
