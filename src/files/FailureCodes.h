#pragma once

#include "platform/Platform.h"

namespace vantelos::files {

// The families of file operations whose refusals map to different codes.
enum class Operation {
    open,      // looking up the name, opening, and making a missing file
    transfer,  // reading or writing bytes
    length,    // taking a file's length: a read's code
    cutBack,   // cutting a file back: a write's code, as nothing is positioned
    close,     // closing: a write's code, for the writes it may report late
};

// The failure code for a refusal of the given kind by an operation of the
// given family. `kind` must not be Refusal::none.
int failureCode(Operation operation, platform::Refusal kind);

// Raises the failure for a refusal; returns when there is none.
void raiseIfRefused(Operation operation, platform::Refusal kind);

// A refusal of the access itself (a right, a write-protected medium) or by
// another program's share or lock: the system checks these before a byte
// moves, and a narrower access may get past them.
bool refusedForAccessOrConflict(platform::Refusal kind);

// Whether a write that failed with this kind may have stored any part of its
// bytes, whatever count it reported: all but a refusal for access or by a
// conflict may have (a short count, a full disk, a failing device or
// network, anything unknown).
inline bool failedWriteMayHaveStored(platform::Refusal kind) {
    return !refusedForAccessOrConflict(kind);
}

}  // namespace vantelos::files
