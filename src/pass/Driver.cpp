#include "pass/Driver.h"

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
    } catch (const RunFailure&) {
        return false;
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
        run.shortMessages.readRecord(k);
        forwardIfNotice(k, run);
    });
    run.currentRecord = 0;

    closeAllFiles(run);
}

}  // namespace

int runVantelos(const RunEnvironment& environment) {
    environment.signals.letFailingWritesReport();
    Run run(environment);

    if (!locationCheckPasses(run)) {
        printLine(run, locationNoticeLine1);
        printLine(run, locationNoticeLine2);
        return 0;
    }

    try {
        forwardingRun(run);
    } catch (const RunFailure& failure) {
        report::FatalReportContext context{run.console,
                                           static_cast<std::uint32_t>(run.currentRecord),
                                           [&run] { closeAllFiles(run); }, run.restoreFailure};
        report::reportFatalFailure(failure.code(), context);
    }
    return 0;
}

}  // namespace vantelos::pass
