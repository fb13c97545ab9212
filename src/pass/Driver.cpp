#include "pass/Driver.h"

#include <exception>
#include <new>

#include "failure/RunFailure.h"
#include "numbers/Numbers.h"
#include "pass/Forwarding.h"
#include "pass/RecordIndex.h"
#include "report/FatalReport.h"

namespace vantelos::pass {

using numbers::roundToWhole32;

namespace {

// Whether the user file can be opened from here: the sign that the program
// runs in the board's main directory. Any failure counts as "no".
bool locationCheckPasses(Run& run) {
    try {
        if (!run.users.probe()) return false;
        closeAllFiles(run);
        return true;
    } catch (...) {
        return false;
    }
}

// The code that the report gives the failure in flight: a run's own, and
// for anything else what it means to the sysop.
int failureCodeOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const RunFailure& runFailure) {
        return runFailure.code();
    } catch (const std::bad_alloc&) {
        return code::outOfMemory;
    } catch (...) {
        return code::internalError;
    }
}

void forwardingRun(Run& run) {
    run.shortMessages.open();
    run.users.open();

    const float recordCount = run.shortMessages.recordCount();
    run.nextFreeRecord = numbers::countUp(recordCount);
    const float passLimit = recordCount;

    float recordIndex = 0;
    forEachRecordIndex(recordIndex, passLimit, [&run](float index) {
        const std::int32_t k = roundToWhole32(index);
        run.currentRecord = k;
        forwardIfNotice(k, run.shortMessages.readRecord(k), run);
    });
    run.currentRecord = 0;

    closeAllFiles(run);
}

}  // namespace

int runVantelos(const RunEnvironment& environment) {
    environment.signals.ignoreBrokenPipeAndFileSize();
    Run run(environment);

    if (!locationCheckPasses(run)) {
        printLine(run, locationNoticeLine1);
        printLine(run, locationNoticeLine2);
        return 0;
    }

    // Every way out of the pass ends in a report, whatever was thrown.
    std::exception_ptr failure;
    try {
        forwardingRun(run);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        report::FatalReportContext context{run.console,
                                           static_cast<std::uint32_t>(run.currentRecord),
                                           [&run] { closeAllFiles(run); }, run.undoFailures};
        report::reportFatalFailure(failureCodeOf(failure), context);
    }
    return 0;
}

}  // namespace vantelos::pass
