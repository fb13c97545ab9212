#pragma once

// The shape of a host's error table: one row per error number with the kind
// of refusal it is, the kind it is when a file is being made, and, for the
// few that differ, the kind it is when a file is opened. Each host fills in
// its own rows; the lookup is the same for both.

#include <cstddef>

#include "platform/Platform.h"

namespace vantelos::platform {

// `length` is the taking of an open file's length: no offset is asked for
// there, but a host may have a file too large for its length to be counted.
enum class Call { open, create, transfer, length, other };

template <typename Error>
struct ErrorKind {
    Error error;
    Refusal kind;
    Refusal atCreate;  // a few errors mean something else when a file is made
    // An error that means something else at an open; none: the same as `kind`.
    Refusal atOpen = Refusal::none;
};

// An error that no row names is "any other refusal".
template <typename Error, std::size_t rows>
Refusal classifyBy(const ErrorKind<Error> (&table)[rows], Error error, Call call) {
    for (const ErrorKind<Error>& row : table) {
        if (row.error == error) {
            if (call == Call::create) return row.atCreate;
            if (call == Call::open && row.atOpen != Refusal::none) return row.atOpen;
            // An offset refusal only means something for a positioned transfer.
            if (row.kind == Refusal::badPosition && call != Call::transfer) {
                return Refusal::otherRefusal;
            }
            return row.kind;
        }
    }
    return Refusal::otherRefusal;
}

}  // namespace vantelos::platform
