#include "pass/Driver.h"

#include "numbers/Numbers.h"
#include "pass/Forwarding.h"
#include "report/FatalReport.h"
#include "report/RunFailure.h"

namespace vantelos::pass {

using numbers::roundToWhole32;

Run::Run(const RunEnvironment& environment)
    : console(environment.console),
      signals(environment.signals),
      consoleIsTerminal(environment.console.stdoutIsTerminal()),
      shortMessages(environment.fileSystem),
      users(environment.fileSystem) {}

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

    run.recordCount = run.shortMessages.recordCount();
    run.nextFreeRecord = numbers::countUp(run.recordCount);
    run.passLimit = run.recordCount;

    forEachRecordIndex(run.recordIndex, run.passLimit, [&run](float index) {
        const std::int32_t k = roundToWhole32(index);
        run.currentRecord = k;
        run.shortMessages.readRecord(k);
        forwardIfNotice(k, run);
    });
    run.currentRecord = 0;

    closeAllFiles(run);
}

}  // namespace

void printLine(Run& run, std::string_view text) {
    run.console.writeOut(consoleLine(text, run.consoleIsTerminal));
}

std::string consoleLine(std::string_view text, bool toTerminal) {
    std::string line;
    line.reserve(text.size() * 2 + 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x0D || byte == 0x0A) {
            line += "\r\n";
        } else if (byte == 0x00) {
            continue;
        } else if (toTerminal) {
            appendTerminalSafe(line, byte);
        } else {
            line += c;
        }
    }
    line += "\r\n";
    return line;
}

void appendTerminalSafe(std::string& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // The message file is outside input: it must not be able to drive the
    // sysop's terminal.
    if (byte < 0x20 || byte == 0x7F) {
        out += '^';
        out += static_cast<char>(byte ^ 0x40);
    } else if (byte >= 0x80 && byte <= 0x9F) {
        out += '<';
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
        out += '>';
    } else {
        out += static_cast<char>(byte);
    }
}

void closeAllFiles(Run& run) {
    // A refused close raises at once; the file already counts as closed, so
    // the report's own call goes on with the file that remains.
    if (run.shortMessages.isOpen()) run.shortMessages.close();
    if (run.users.isOpen()) run.users.close();
}

int runVantelos(const RunEnvironment& environment) {
    environment.signals.ignoreBrokenPipeAndFileSize();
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
