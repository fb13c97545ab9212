#include "files/FailureCodes.h"

#include "failure/RunFailure.h"

namespace vantelos::files {

using platform::Refusal;

namespace {

struct Row {
    Refusal kind;
    int open;
    int transfer;
    int position;
    int close;
};

// One row per kind of refusal; the device rows are the same for every
// operation, the rest depend on what was being done. The system's want of
// memory is the open's own code alone: at any later call it is one more
// refusal (75).
// One row per line reads as the table it is.
// clang-format off
constexpr Row table[] = {
    {Refusal::missingFile, code::fileNotFound, code::pathFileAccessError, code::badRecordNumber, code::pathFileAccessError},
    {Refusal::missingDirectory, code::pathNotFound, code::pathFileAccessError, code::badRecordNumber, code::pathFileAccessError},
    {Refusal::sharingConflict, code::permissionDenied, code::permissionDenied, code::badRecordNumber, code::permissionDenied},
    {Refusal::directoryFull, code::tooManyFiles, code::pathFileAccessError, code::badRecordNumber, code::pathFileAccessError},
    {Refusal::diskFull, code::tooManyFiles, code::diskFull, code::badRecordNumber, code::pathFileAccessError},
    {Refusal::writeProtected, code::permissionDenied, code::permissionDenied, code::permissionDenied, code::permissionDenied},
    {Refusal::accessDenied, code::pathFileAccessError, code::pathFileAccessError, code::badRecordNumber, code::pathFileAccessError},
    {Refusal::notReady, code::diskNotReady, code::diskNotReady, code::diskNotReady, code::diskNotReady},
    {Refusal::mediaError, code::diskMediaError, code::diskMediaError, code::diskMediaError, code::diskMediaError},
    {Refusal::deviceUnavailable, code::deviceUnavailable, code::deviceUnavailable, code::deviceUnavailable, code::deviceUnavailable},
    {Refusal::deviceFault, code::deviceFault, code::deviceFault, code::deviceFault, code::deviceFault},
    {Refusal::ioError, code::deviceIoError, code::deviceIoError, code::deviceIoError, code::deviceIoError},
    {Refusal::outOfMemory, code::outOfMemory, code::pathFileAccessError, code::pathFileAccessError, code::pathFileAccessError},
    {Refusal::badPosition, code::pathFileAccessError, code::badRecordNumber, code::badRecordNumber, code::pathFileAccessError},
    {Refusal::notPlainFile, code::pathFileAccessError, code::pathFileAccessError, code::pathFileAccessError, code::pathFileAccessError},
    {Refusal::otherRefusal, code::pathFileAccessError, code::pathFileAccessError, code::badRecordNumber, code::pathFileAccessError},
};
// clang-format on

}  // namespace

int failureCode(Operation operation, Refusal kind) {
    for (const Row& row : table) {
        if (row.kind != kind) continue;
        switch (operation) {
            case Operation::open: return row.open;
            case Operation::transfer: return row.transfer;
            case Operation::position: return row.position;
            // No offset is refused where a file is cut back.
            case Operation::cutBack:
                return kind == Refusal::badPosition ? code::pathFileAccessError : row.transfer;
            case Operation::close: return row.close;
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
