#pragma once

#include "platform/Platform.h"

namespace vantelos::files {

// The families of file operations whose refusals map to different codes.
enum class Operation {
    open,      // opening, and making a missing file
    transfer,  // reading or writing bytes
    position,  // taking the length, or reaching an offset
    close,
};

// The failure code for a refusal of the given kind by an operation of the
// given family. `kind` must not be Refusal::none.
int failureCode(Operation operation, platform::Refusal kind);

// Raises the failure for a refusal; returns when there is none.
void raiseIfRefused(Operation operation, platform::Refusal kind);

}  // namespace vantelos::files
