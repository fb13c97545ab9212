#include "pass/Run.h"

#include <new>

#include "failure/RunFailure.h"
#include "rules/ConsoleLine.h"

namespace vantelos::pass {

Run::Run(const RunEnvironment& environment)
    : console(environment.console),
      signals(environment.signals),
      consoleIsTerminal(environment.console.stdoutIsTerminal()),
      shortMessages(environment.fileSystem),
      users(environment.fileSystem) {}

void printLine(Run& run, std::string_view text) {
    run.console.writeOut(rules::consoleLine(text, run.consoleIsTerminal));
}

int failureCodeOf(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const RunFailure& failure) {
        return failure.code();
    } catch (const std::bad_alloc&) {
        return code::outOfMemory;
    } catch (...) {
        return code::internalError;
    }
}

void closeAllFiles(Run& run) {
    // A refused close raises at once; the file already counts as closed, so
    // the report's own call goes on with the file that remains.
    if (run.shortMessages.isOpen()) run.shortMessages.close();
    if (run.users.isOpen()) run.users.close();
}

}  // namespace vantelos::pass
