#include "platform/posix/PosixErrors.h"

#include <cerrno>

namespace vantelos::platform::posix {

namespace {

// The one table that sorts the host's errors. ENOENT is told apart from a
// missing directory by the caller, since errno alone cannot say which.
constexpr ErrorKind<int> errnoTable[] = {
    {ENOENT, Refusal::missingFile, Refusal::missingDirectory},
    {ENOTDIR, Refusal::missingDirectory, Refusal::missingDirectory},
    {EACCES, Refusal::accessDenied, Refusal::accessDenied},
    {EPERM, Refusal::accessDenied, Refusal::accessDenied},
    // A transfer on a handle opened without that access; at an open it can
    // only be the system's own trouble.
    {EBADF, Refusal::accessDenied, Refusal::otherRefusal, Refusal::otherRefusal},
    {EISDIR, Refusal::notPlainFile, Refusal::notPlainFile},
    {EROFS, Refusal::writeProtected, Refusal::writeProtected},
    {ENOSPC, Refusal::diskFull, Refusal::directoryFull},
    {EDQUOT, Refusal::diskFull, Refusal::directoryFull},
    // At an open or a create: a file too large for the call, not a full disk.
    {EFBIG, Refusal::diskFull, Refusal::otherRefusal, Refusal::otherRefusal},
    {EAGAIN, Refusal::sharingConflict, Refusal::sharingConflict},
    {EWOULDBLOCK, Refusal::sharingConflict, Refusal::sharingConflict},
    {EBUSY, Refusal::sharingConflict, Refusal::sharingConflict},
    {ETXTBSY, Refusal::sharingConflict, Refusal::sharingConflict},
    {EDEADLK, Refusal::sharingConflict, Refusal::sharingConflict},
    {ENOLCK, Refusal::sharingConflict, Refusal::sharingConflict},
    {EIO, Refusal::ioError, Refusal::ioError},
    {ENXIO, Refusal::deviceUnavailable, Refusal::deviceUnavailable},
    {ENODEV, Refusal::deviceUnavailable, Refusal::deviceUnavailable},
    {ENOMEDIUM, Refusal::notReady, Refusal::notReady},
    {EMEDIUMTYPE, Refusal::mediaError, Refusal::mediaError},
    {EMFILE, Refusal::otherRefusal, Refusal::otherRefusal},
    {ENFILE, Refusal::otherRefusal, Refusal::otherRefusal},
    {ENOMEM, Refusal::outOfMemory, Refusal::outOfMemory},
    {EINVAL, Refusal::badPosition, Refusal::otherRefusal},
    {EOVERFLOW, Refusal::badPosition, Refusal::otherRefusal},
    {ESPIPE, Refusal::badPosition, Refusal::otherRefusal},
};

}  // namespace

Refusal classify(int error, Call call) {
    // A file whose length does not fit the call's count: too large to count,
    // which is what a bad record number means to the sysop.
    if (call == Call::length && error == EOVERFLOW) return Refusal::badPosition;
    return classifyBy(errnoTable, error, call);
}

}  // namespace vantelos::platform::posix
