#include "report/FatalReport.h"

#include <string>
#include <string_view>

#include "failure/RunFailure.h"

namespace vantelos::report {

namespace {

constexpr std::string_view lineEnd = "\r\n";

struct Entry {
    int code;
    std::string_view message;
};

// Every entry of the message table, including those that no operation of
// this program raises. Codes 3, 4, 19, 20, 39, 50 and 56 have entries for
// conditions that cannot arise here; their texts are never needed.
constexpr Entry messageTable[] = {
    {2, "Syntax error"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {40, "Variable required"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};

}  // namespace

std::string_view failureMessage(int code) {
    for (const Entry& entry : messageTable) {
        if (entry.code == code) return entry.message;
    }
    return "Unprintable error";
}

std::string reportLine(int code, std::uint32_t failureAddress) {
    // SSSS:OOOO, capital hexadecimal, most significant digit first.
    static constexpr std::string_view hexDigits = "0123456789ABCDEF";
    std::string address = "0000:0000";
    for (unsigned digit = 0; digit < 4; ++digit) {
        address[3 - digit] = hexDigits[(failureAddress >> (16 + 4 * digit)) & 0xF];
        address[8 - digit] = hexDigits[(failureAddress >> (4 * digit)) & 0xF];
    }
    std::string line(failureMessage(code));
    line += " in ";
    line += "line ";
    line += "No line number in ";
    line += "module ";
    line += "VANTELOS";
    line += " at address ";
    line += address;
    return line;
}

void reportFatalFailure(int code, FatalReportContext& context) {
    auto printReport = [&](int reported) {
        std::string bytes(lineEnd);
        bytes += reportLine(reported, context.failureAddress);
        bytes += lineEnd;
        context.console.writeOut(bytes);
    };
    printReport(code);
    for (const int undoFailure : context.undoFailures) printReport(undoFailure);
    // Each refused close is reported in turn; the file counts as closed, so
    // the closing goes on with the files that remain and always ends.
    for (;;) {
        try {
            if (context.closeAllFiles) context.closeAllFiles();
            break;
        } catch (const RunFailure& failure) {
            printReport(failure.code());
        }
    }
    if (context.console.stdinIsTerminal() && context.console.stdoutIsTerminal()) {
        context.console.writeOut(std::string(lineEnd) + "Hit any key to return to system");
        context.console.awaitKeyPress();
        context.console.writeOut(lineEnd);
    }
}

}  // namespace vantelos::report
