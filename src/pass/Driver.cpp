#include "pass/Driver.h"

#include "failure/RunFailure.h"
#include "files/BoardOwner.h"
#include "numbers/Numbers.h"
#include "pass/Forwarding.h"
#include "report/FatalReport.h"
#include "rules/Notice.h"
#include "rules/RecordIndex.h"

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

void forwardingRun(Run& run, std::size_t batchLimit) {
    run.shortMessages.open();
    run.users.open();

    const float recordCount = run.shortMessages.recordCount();
    run.copies = rules::CopyRecords(recordCount);
    const float passLimit = recordCount;

    // The record is the file's until its next read or write: a notice joins
    // the batch as a copy of its own.
    NoticeBatch batch(run, batchLimit);
    float recordIndex = 0;
    try {
        rules::forEachRecordIndex(recordIndex, passLimit, [&](float index) {
            const std::int32_t k = roundToWhole32(index);
            run.currentRecord = k;
            const files::ShortMessageRecord& record = run.shortMessages.readRecord(k);
            if (rules::isIllegalLogonNotice(record)) batch.add(k, record);
        });
    } catch (...) {
        // The notices read before a refused read are forwarded first.
        batch.forwardBeforeTheReport();
        throw;
    }
    batch.forward();
    run.currentRecord = 0;

    closeAllFiles(run);
}

}  // namespace

int runVantelos(const RunEnvironment& environment) {
    environment.signals.letFailingWritesReport();
    Run run(environment);

    // Before any file of the board is touched: a root run goes on with the
    // board owner's rights, so that no link leads it where the owner could
    // not write, or not at all.
    if (environment.identity != nullptr) {
        if (const auto refused =
                files::takeBoardOwnersRights(environment.fileSystem, *environment.identity, ".")) {
            printLine(run, "vantelos: " + refused->what + ": " + refused->why);
            return 0;
        }
    }

    if (!locationCheckPasses(run)) {
        printLine(run, locationNoticeLine1);
        printLine(run, locationNoticeLine2);
        return 0;
    }

    // Every way out of the pass ends in a report, whatever was thrown: a
    // run's own failure with its code, anything else with what it means to
    // the sysop. A run's codes are never 0.
    int failure = 0;
    try {
        forwardingRun(run, environment.batchLimit);
    } catch (...) {
        failure = failureCodeOf(std::current_exception());
    }
    if (failure != 0) {
        report::FatalReportContext context{run.console,
                                           static_cast<std::uint32_t>(run.currentRecord),
                                           [&run] { closeAllFiles(run); }, run.undoFailures};
        report::reportFatalFailure(failure, context);
    }
    return 0;
}

}  // namespace vantelos::pass
