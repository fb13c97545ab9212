#pragma once

#include "platform/Platform.h"

namespace vantelos::files {

// The families of file operations whose refusals map to different codes.
enum class Operation {
    open,      // opening, and making a missing file
    transfer,  // reading or writing bytes
    position,  // taking the length, or reaching an offset
    cutBack,   // cutting a file back: a write's code, as nothing is positioned
    close,
};

// The failure code for a refusal of the given kind by an operation of the
// given family. `kind` must not be Refusal::none.
int failureCode(Operation operation, platform::Refusal kind);

// Raises the failure for a refusal; returns when there is none.
void raiseIfRefused(Operation operation, platform::Refusal kind);

// Whether a write that failed with this kind may have stored any part of its
// bytes, whatever count it reported. Only a refusal of access and a sharing
// or lock conflict are checked before a byte moves; a short count, a full
// disk, a failing device or network and anything unknown may have stored
// any part.
bool failedWriteMayHaveStored(platform::Refusal kind);

}  // namespace vantelos::files
