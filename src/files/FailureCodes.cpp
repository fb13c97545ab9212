#include "files/FailureCodes.h"

#include "failure/RunFailure.h"

namespace vantelos::files {

using platform::Refusal;

namespace {

struct Row {
    Refusal kind;
    int open;
    int transfer;
};

// One row per kind of refusal; the device rows are the same for every
// operation, the rest depend on what was being done. Taking a length,
// cutting a file back and closing it are refused as a transfer is. The
// system's want of memory is the open's own code alone: at any later call
// it is one more refusal (75).
// One row per line reads as the table it is.
// clang-format off
constexpr Row table[] = {
    {Refusal::missingFile, code::fileNotFound, code::pathFileAccessError},
    {Refusal::missingDirectory, code::pathNotFound, code::pathFileAccessError},
    {Refusal::sharingConflict, code::permissionDenied, code::permissionDenied},
    {Refusal::directoryFull, code::tooManyFiles, code::pathFileAccessError},
    {Refusal::diskFull, code::tooManyFiles, code::diskFull},
    {Refusal::writeProtected, code::permissionDenied, code::permissionDenied},
    {Refusal::accessDenied, code::pathFileAccessError, code::pathFileAccessError},
    {Refusal::notReady, code::diskNotReady, code::diskNotReady},
    {Refusal::mediaError, code::diskMediaError, code::diskMediaError},
    {Refusal::deviceUnavailable, code::deviceUnavailable, code::deviceUnavailable},
    {Refusal::deviceFault, code::deviceFault, code::deviceFault},
    {Refusal::ioError, code::deviceIoError, code::deviceIoError},
    {Refusal::outOfMemory, code::outOfMemory, code::pathFileAccessError},
    {Refusal::badPosition, code::pathFileAccessError, code::badRecordNumber},
    {Refusal::notPlainFile, code::pathFileAccessError, code::pathFileAccessError},
    {Refusal::otherRefusal, code::pathFileAccessError, code::pathFileAccessError},
};
// clang-format on

}  // namespace

int failureCode(Operation operation, Refusal kind) {
    for (const Row& row : table) {
        if (row.kind != kind) continue;
        switch (operation) {
            case Operation::open: return row.open;
            // A length too large to count is 63, as a position out of reach.
            case Operation::transfer:
            case Operation::length: return row.transfer;
            // No offset is refused where a file is cut back or closed.
            case Operation::cutBack:
            case Operation::close:
                return kind == Refusal::badPosition ? code::pathFileAccessError : row.transfer;
        }
    }
    return code::pathFileAccessError;
}

void raiseIfRefused(Operation operation, Refusal kind) {
    if (kind != Refusal::none) throw RunFailure(failureCode(operation, kind));
}

bool refusedForAccessOrConflict(Refusal kind) {
    return kind == Refusal::accessDenied || kind == Refusal::writeProtected ||
           kind == Refusal::sharingConflict;
}

}  // namespace vantelos::files
