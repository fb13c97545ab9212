/*
 * Turns an argument list into one look at a board and an exit status. A single pass over the
 * arguments gathers two flags and at most one DIR; help, version and usage errors return from
 * inside it, before a board is opened. The flags then choose the Output that showBoard drives, and
 * the returned summary matters only for the status under --check.
 */
#include "show/CommandLine.h"

#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "rules/CommandLineForms.h"
#include "show/BoardReader.h"
#include "show/JsonOutput.h"
#include "show/TableOutput.h"

namespace vantelos::show {

namespace {

constexpr std::string_view programName = "vantelos-show";

void printHelp(std::ostream& out) {
    // The parser asks the same question of the host, so the text lists /? just where it is
    // accepted.
    const bool slash = platform::hostTakesSlashOptions();
    out << usageLine << "\n"
        << "Shows the board in DIR (default: the current directory) and what the next run\n"
           "of vantelos will do with it: the files, every waiting notice with its outcome,\n"
           "the handled notices and the copies. Reads only; never writes. DIR is the\n"
           "board's main directory, the one that holds data.\n"
           "\n"
           "  --json             one JSON document instead of the table\n"
           "  --check            only the summary line; the exit status says whether the\n"
           "                     next run would end in a report\n"
        << (slash ? "  -h, -?, --help, /? this text (also /h, /H)\n"
                  : "  -h, -?, --help     this text\n")
        << "  -V, --version      the version\n"
           "  --                 ends the options: a DIR that starts with a dash follows\n"
           "\n"
           "Exit status: 0 when the board was read (with --check: and the next run would\n"
           "end without a report), 3 with --check when it would end in one, 1 when a file\n"
           "could not be read, 2 on a usage error. The manual page vantelos-show(1) tells\n"
           "the rest.\n";
}

// The usage, and where to learn more, in one line after a usage error.
void printUsageHint(std::ostream& err) {
    err << usageLine << " (" << programName << " --help tells more)\n";
}

}  // namespace

// `arguments` must not hold the program's own name, which the loop would take for DIR.
int runShow(const std::vector<std::string>& arguments, std::string_view version, std::ostream& out,
            std::ostream& err) {
    bool json = false;
    bool check = false;
    bool optionsEnded = false;
    std::optional<std::string> board;
    // The first argument that settles the outcome wins: --json --help prints the help, but an
    // unknown option before --help returns 2.
    for (const std::string& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            // From here on every argument is a DIR, even --json or a second --.
            optionsEnded = true;
        } else if (!optionsEnded &&
                   rules::asksForHelp(argument, platform::hostTakesSlashOptions())) {
            printHelp(out);
            return out.flush() ? 0 : 1;
        } else if (!optionsEnded && rules::asksForVersion(argument)) {
            out << programName << " " << version << "\n";
            return out.flush() ? 0 : 1;
        } else if (!optionsEnded && argument == "--json") {
            json = true;
        } else if (!optionsEnded && argument == "--check") {
            check = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            // A lone dash has size 1, so it passes this test and becomes DIR.
            err << programName << ": unknown option " << argument << "\n";
            printUsageHint(err);
            return 2;
        } else if (board || argument.empty()) {
            err << programName << ": " << (board ? "more than one DIR" : "empty DIR") << "\n";
            printUsageHint(err);
            return 2;
        } else {
            board = argument;
        }
    }
    const Form form = check ? Form::summaryOnly : Form::whole;
    const std::unique_ptr<Output> output =
        json ? makeJsonOutput(out, form) : makeTableOutput(out, form);
    Summary summary;
    try {
        summary = showBoard(board.value_or("."), *output);
    } catch (const FileError& error) {
        // Pushes out what the output has already written before the error is told; the status is 1
        // whether or not this succeeds.
        out.flush();
        err << programName << ": " << error.name << ": " << error.reason << "\n";
        for (const std::string& hint : error.hints) err << programName << ": " << hint << "\n";
        return 1;
    }
    // Buffered text may fail only now, and a lost result outranks the --check answer: 1, not 3.
    if (!out.flush()) {
        err << programName << ": standard output: write error\n";
        return 1;
    }
    return check && runEndsInReport(summary) ? checkFoundReport : 0;
}

}  // namespace vantelos::show
