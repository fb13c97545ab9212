#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

#include "files/ShortMessageFile.h"
#include "files/UserFile.h"
#include "pass/Forwarding.h"
#include "platform/Platform.h"
#include "rules/CopyRecords.h"

namespace vantelos::pass {

// What a run needs of the operating system; the program passes the host's,
// the tests their own.
struct RunEnvironment {
    platform::FileSystem& fileSystem;
    platform::Console& console;
    platform::Signals& signals;
    // The account calls with which a run started by root first takes the
    // rights of the board's owner; none for a run that keeps the rights it
    // was started with, as the in-process tests' runs do.
    platform::Identity* identity = nullptr;
    // The most notices forwarded together; the tests take smaller batches.
    std::size_t batchLimit = noticesPerBatch;
};

// Everything one run owns from start to exit: the open files and the
// counter that the forwarding advances.
struct Run {
    explicit Run(const RunEnvironment& environment);

    platform::Console& console;
    platform::Signals& signals;
    bool consoleIsTerminal;
    files::ShortMessageFile shortMessages;
    files::UserFile users;

    // Where the copies go; set at the count.
    rules::CopyRecords copies{0.0f};
    // The record that the pass is working on, 0 outside the pass; the fatal
    // report shows it as the failure address.
    std::int32_t currentRecord = 0;
    // The codes of the steps that were refused while a failed notice was
    // being undone, in order; the report shows each after the run's own
    // failure.
    std::vector<int> undoFailures;
};

// Writes one console line: the bytes, then CR LF (see consoleLine).
void printLine(Run& run, std::string_view text);

// The report code of whatever a run's step threw: a run's own failure its
// code, running out of memory 7, anything else 51 (a fault of the program's
// own). Never 0.
int failureCodeOf(const std::exception_ptr& thrown);

// Closes every data file that is open. A refused close raises its failure;
// that file counts as closed, so calling again goes on with the rest.
void closeAllFiles(Run& run);

}  // namespace vantelos::pass
