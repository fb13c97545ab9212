#pragma once

#include <memory>
#include <ostream>

#include "show/Output.h"

namespace vantelos::show {

// The board as one JSON document, UTF-8, streamed as the notices come; for
// Form::summaryOnly, one line with only "refused" and "summary".
std::unique_ptr<Output> makeJsonOutput(std::ostream& out, Form form = Form::whole);

}  // namespace vantelos::show
