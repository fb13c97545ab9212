#include "platform/windows/Win32Errors.h"

#include "platform/windows/Windows.h"

namespace vantelos::platform::win32 {

namespace {

// The one table that sorts the host's errors. Everything not named here is
// "any other refusal", as ERROR_TOO_MANY_OPEN_FILES is.
constexpr ErrorKind<DWORD> errorTable[] = {
    {ERROR_FILE_NOT_FOUND, Refusal::missingFile, Refusal::missingDirectory},
    {ERROR_PATH_NOT_FOUND, Refusal::missingDirectory, Refusal::missingDirectory},
    {ERROR_ACCESS_DENIED, Refusal::accessDenied, Refusal::accessDenied},
    {ERROR_TOO_MANY_OPEN_FILES, Refusal::otherRefusal, Refusal::otherRefusal},
    {ERROR_SHARING_VIOLATION, Refusal::sharingConflict, Refusal::sharingConflict},
    {ERROR_LOCK_VIOLATION, Refusal::sharingConflict, Refusal::sharingConflict},
    {ERROR_WRITE_PROTECT, Refusal::writeProtected, Refusal::writeProtected},
    {ERROR_NOT_READY, Refusal::notReady, Refusal::notReady},
    {ERROR_WRONG_DISK, Refusal::mediaError, Refusal::mediaError},
    {ERROR_NOT_DOS_DISK, Refusal::mediaError, Refusal::mediaError},
    {ERROR_UNRECOGNIZED_MEDIA, Refusal::mediaError, Refusal::mediaError},
    {ERROR_BAD_UNIT, Refusal::deviceUnavailable, Refusal::deviceUnavailable},
    {ERROR_INVALID_DRIVE, Refusal::deviceUnavailable, Refusal::deviceUnavailable},
    {ERROR_DEV_NOT_EXIST, Refusal::deviceUnavailable, Refusal::deviceUnavailable},
    {ERROR_WRITE_FAULT, Refusal::deviceFault, Refusal::deviceFault},
    {ERROR_GEN_FAILURE, Refusal::deviceFault, Refusal::deviceFault},
    {ERROR_CRC, Refusal::ioError, Refusal::ioError},
    {ERROR_SEEK, Refusal::ioError, Refusal::ioError},
    {ERROR_SECTOR_NOT_FOUND, Refusal::ioError, Refusal::ioError},
    {ERROR_READ_FAULT, Refusal::ioError, Refusal::ioError},
    {ERROR_IO_DEVICE, Refusal::ioError, Refusal::ioError},
    // A full disk when a file is made means no room for its entry (67, as
    // on a file system with no free inode); on a write it is 61.
    {ERROR_DISK_FULL, Refusal::diskFull, Refusal::directoryFull},
    {ERROR_HANDLE_DISK_FULL, Refusal::diskFull, Refusal::directoryFull},
    {ERROR_CANNOT_MAKE, Refusal::directoryFull, Refusal::directoryFull},
    {ERROR_NOT_ENOUGH_MEMORY, Refusal::outOfMemory, Refusal::outOfMemory},
    {ERROR_OUTOFMEMORY, Refusal::outOfMemory, Refusal::outOfMemory},
    {ERROR_NEGATIVE_SEEK, Refusal::badPosition, Refusal::otherRefusal},
    {ERROR_INVALID_PARAMETER, Refusal::badPosition, Refusal::otherRefusal},
};

}  // namespace

Refusal classify(std::uint32_t error, Call call) {
    return classifyBy(errorTable, static_cast<DWORD>(error), call);
}

}  // namespace vantelos::platform::win32
