/*
 * Maps each refusal kind to a fixed English phrase through a single switch, with a fallback for
 * values that match no case.
 */
#include "support/RefusalName.h"

namespace vantelos::testing {

// The views point at string literals, so callers may keep them for the whole run without copying.
std::string_view refusalName(platform::Refusal kind) {
    using platform::Refusal;
    switch (kind) {
        case Refusal::none: return "none";
        case Refusal::missingFile: return "missing file";
        case Refusal::missingDirectory: return "missing directory";
        case Refusal::sharingConflict: return "sharing conflict";
        case Refusal::directoryFull: return "directory full";
        case Refusal::diskFull: return "disk full";
        case Refusal::writeProtected: return "write-protected";
        case Refusal::accessDenied: return "access denied";
        case Refusal::notReady: return "not ready";
        case Refusal::mediaError: return "media error";
        case Refusal::deviceUnavailable: return "device unavailable";
        case Refusal::deviceFault: return "device fault";
        case Refusal::ioError: return "I/O error";
        case Refusal::outOfMemory: return "out of memory";
        case Refusal::badPosition: return "bad position";
        case Refusal::notPlainFile: return "not a plain file";
        case Refusal::otherRefusal: return "other refusal";
    }
    // Reached only when kind equals none of the cases; an enumeration can hold such a value after
    // a cast, and the function must still return something printable.
    return "unknown";
}

}  // namespace vantelos::testing
