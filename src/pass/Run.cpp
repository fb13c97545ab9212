#include "pass/Run.h"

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

void closeAllFiles(Run& run) {
    // A refused close raises at once; the file already counts as closed, so
    // the report's own call goes on with the file that remains.
    if (run.shortMessages.isOpen()) run.shortMessages.close();
    if (run.users.isOpen()) run.users.close();
}

}  // namespace vantelos::pass
