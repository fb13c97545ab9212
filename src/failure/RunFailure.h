#pragma once

#include <cstdint>

namespace vantelos {

// The one failure that any operation of the run raises. It carries only the
// failure code; the message is looked up when the report prints it.
class RunFailure {
public:
    explicit constexpr RunFailure(int code) noexcept : code_(code) {}
    constexpr int code() const noexcept { return code_; }

private:
    int code_;
};

// The failure codes that this program raises.
namespace code {
inline constexpr int illegalFunctionCall = 5;
inline constexpr int overflow = 6;
inline constexpr int outOfMemory = 7;
inline constexpr int divisionByZero = 11;
inline constexpr int typeMismatch = 13;
inline constexpr int internalError = 51;
inline constexpr int deviceFault = 25;
inline constexpr int fileNotFound = 53;
inline constexpr int deviceIoError = 57;
inline constexpr int diskFull = 61;
inline constexpr int badRecordNumber = 63;
inline constexpr int tooManyFiles = 67;
inline constexpr int deviceUnavailable = 68;
inline constexpr int permissionDenied = 70;
inline constexpr int diskNotReady = 71;
inline constexpr int diskMediaError = 72;
inline constexpr int pathFileAccessError = 75;
inline constexpr int pathNotFound = 76;
}  // namespace code

}  // namespace vantelos
