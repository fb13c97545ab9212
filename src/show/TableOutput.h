#pragma once

#include <memory>
#include <ostream>

#include "show/Output.h"

namespace vantelos::show {

// The board for people: a short summary of the files, then a table of the
// notices that fits 80 columns. Only the summary line, for Form::summaryOnly,
// with the refusal that stops the run before its pass where there is one.
std::unique_ptr<Output> makeTableOutput(std::ostream& out, Form form = Form::whole);

}  // namespace vantelos::show
