#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace vantelos::report {

// The message that the report prints for a failure code; codes without an
// entry print "Unprintable error".
std::string_view failureMessage(int code);

// One report line, without the line ends around it. The address is shown as
// its high and low 16 bits in capital hexadecimal, SSSS:OOOO.
std::string reportLine(int code, std::uint32_t failureAddress);

struct FatalReportContext {
    platform::Console& console;
    // Where the run was when it failed: the record number of the pass, or 0.
    std::uint32_t failureAddress = 0;
    // Closes every data file still open; raises RunFailure for a refused
    // close, after which that file counts as closed.
    std::function<void()> closeAllFiles;
    // The codes of the steps refused while the failed step was being undone,
    // in order; each gets a line of its own, right after the first.
    std::vector<int> undoFailures;
};

// Prints the report line, then a line for each refused undo step, closes
// the files (a refused close adds a line of its own), waits for a key at an
// interactive console, and returns: the caller ends the process with
// status 0.
void reportFatalFailure(int code, FatalReportContext& context);

}  // namespace vantelos::report
