#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/ShortMessageFile.h"
#include "files/UserFile.h"
#include "numbers/Numbers.h"
#include "platform/Platform.h"

namespace vantelos::pass {

// What a run needs of the operating system; the program passes the host's,
// the tests their own.
struct RunEnvironment {
    platform::FileSystem& fileSystem;
    platform::Console& console;
    platform::Signals& signals;
};

// Everything one run owns from start to exit: the open files with their
// buffers and the run-wide counters.
struct Run {
    explicit Run(const RunEnvironment& environment);

    platform::Console& console;
    platform::Signals& signals;
    bool consoleIsTerminal;
    files::ShortMessageFile shortMessages;
    files::UserFile users;

    float recordCount = 0;
    float nextFreeRecord = 0;
    float passLimit = 0;
    float recordIndex = 0;
    // The record that the pass is working on, 0 outside the pass; the fatal
    // report shows it as the failure address.
    std::int32_t currentRecord = 0;
    // The code of a failed write that was to put a notice back after its
    // copy failed, 0 when there was none; the report shows it after the
    // run's own failure.
    int restoreFailure = 0;
};

inline constexpr std::string_view locationNoticeLine1 =
    "VANTELOS.EXE must be in the main Quorvane directory and the Quorvane";
inline constexpr std::string_view locationNoticeLine2 =
    "data file must be in the DATA subdirectory.";

// Steps a record index over the pass as the pass does: from 1, moved on by
// one stored single, while it is not past the limit. The index is the
// caller's, so that it stays a counter of the run.
template <typename Visit>
void forEachRecordIndex(float& index, float limit, Visit visit) {
    for (index = 1.0f; !(index > limit); index = numbers::countUp(index)) visit(index);
}

// Writes one console line: the bytes, then CR LF. A CR or LF inside the text
// becomes CR LF and a NUL is left out; at a terminal, control bytes are
// shown in a visible form instead of being acted on.
void printLine(Run& run, std::string_view text);

// The bytes that printLine writes for a text.
std::string consoleLine(std::string_view text, bool toTerminal);

// Appends one byte as a terminal shows it safely: control bytes as ^X, the
// bytes 0x80 to 0x9F as <XX>, every other byte as it is.
void appendTerminalSafe(std::string& out, unsigned char byte);

// Closes every data file that is open. A refused close raises its failure;
// that file counts as closed, so calling again goes on with the rest.
void closeAllFiles(Run& run);

// The program from start to exit. Always gives exit status 0.
int runVantelos(const RunEnvironment& environment);

}  // namespace vantelos::pass
