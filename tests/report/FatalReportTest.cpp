/*
 * Pins the fatal report byte for byte, from the bare message text to the whole sequence on a
 * console. The text functions are checked alone first; then reportFatalFailure runs against a
 * capturing console, so the terminal cases need no real terminal. Its context brings the console,
 * the record number behind the address, the callback that closes the files and the codes of failed
 * undo steps. The failure's own line comes first, then the undo's lines, then a refused close's,
 * and last the prompt with its key wait.
 */
#include <gtest/gtest.h>

#include "failure/RunFailure.h"
#include "report/FatalReport.h"
#include "support/Fakes.h"

namespace vantelos {
namespace {

TEST(FatalReportTest, EveryEntryOfTheMessageTable) {
    struct Entry {
        int code;
        const char* message;
    };
    // The last group takes samples from the gaps below, between and above the printable codes,
    // which all share one fallback message.
    const Entry entries[] = {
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
        // Codes without a printable entry.
        {0, "Unprintable error"},
        {1, "Unprintable error"},
        {3, "Unprintable error"},
        {8, "Unprintable error"},
        {56, "Unprintable error"},
        {100, "Unprintable error"},
        {255, "Unprintable error"},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.code);
        EXPECT_EQ(report::failureMessage(entry.code), entry.message);
        // Record number 0 keeps the address at 0000:0000, so only the message differs between
        // rows. The line has no line ends of its own here; the full report puts CR LF before and
        // after it.
        EXPECT_EQ(report::reportLine(entry.code, 0),
                  std::string(entry.message) +
                      " in line No line number in module VANTELOS at address 0000:0000");
    }
}

TEST(FatalReportTest, TheAddressIsTheRecordNumberInTwoGroupsOfCapitalHex) {
    // The address starts at offset 71: "Bad record number" has 17 characters and the fixed text up
    // to the address has 54.
    EXPECT_EQ(report::reportLine(code::badRecordNumber, 0x0001'ABCD).substr(71), "0001:ABCD");
    // 26349493 is 402 * 65536 + 4021, that is 0x0192 and 0x0FB5; each group is padded with zeros
    // to four digits.
    EXPECT_EQ(report::reportLine(code::badRecordNumber, 26'349'493).substr(71), "0192:0FB5");
    // Even record 0 fills all nine characters of the address, so the length is 71 + 9 = 80.
    EXPECT_EQ(report::reportLine(code::badRecordNumber, 0).size(), 80u);
}

// One redirected stream is enough to drop both the prompt and the wait, while the report line and
// the closing stay the same in all four cases.
TEST(FatalReportTest, TheKeyWaitOnlyWhenBothStreamsAreTheTerminal) {
    struct Case {
        bool inputIsTerminal;
        bool outputIsTerminal;
        bool waits;
    };
    const Case cases[] = {
        {false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    const std::string line =
        "\r\nBad record number in line No line number in module VANTELOS at address 0000:0007\r\n";
    // Checks the expected text itself before it is used: 80 characters of report plus a CR LF at
    // each end.
    ASSERT_EQ(line.size(), 84u);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inputIsTerminal << c.outputIsTerminal);
        testing::CapturingConsole console;
        console.inputIsTerminal = c.inputIsTerminal;
        console.outputIsTerminal = c.outputIsTerminal;
        int closings = 0;
        // The 7 becomes the address 0000:0007, and the empty last member means that no undo step
        // failed.
        report::FatalReportContext context{console, 7, [&] { ++closings; }, {}};
        report::reportFatalFailure(code::badRecordNumber, context);
        EXPECT_EQ(closings, 1);
        EXPECT_EQ(console.keyWaits, c.waits ? 1 : 0);
        // The prompt begins with its own CR LF after the one that ends the report, which leaves an
        // empty line between them.
        EXPECT_EQ(console.output,
                  c.waits ? line + "\r\nHit any key to return to system\r\n" : line);
    }
}

// Each refused step of the failing step's undo and a refused close add a
// line with the same address, the undo's first and in their order; the closing goes on and the key
// is awaited once, at the end.
TEST(FatalReportTest, AFailedUndoAndARefusedCloseAddTheirOwnLinesAndTheClosingGoesOn) {
    const std::string diskFull =
        "\r\nDisk full in line No line number in module VANTELOS at address 0000:0003\r\n";
    const std::string ioError =
        "\r\nDevice I/O error in line No line number in module VANTELOS at address 0000:0003\r\n";
    const std::string denied =
        "\r\nPermission denied in line No line number in module VANTELOS at address 0000:0003\r\n";
    const std::string prompt = "\r\nHit any key to return to system\r\n";
    struct Row {
        std::vector<int> undoFailures;
        std::string output;
    };
    // Codes are reported as often as they occur: in the last row "Disk full" appears once for the
    // failure and again for the undo. The close's "Permission denied" follows them in every row.
    const Row rows[] = {
        {{}, diskFull + denied + prompt},
        {{code::deviceIoError}, diskFull + ioError + denied + prompt},
        {{code::deviceIoError, code::diskFull}, diskFull + ioError + diskFull + denied + prompt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.undoFailures.size());
        testing::CapturingConsole console;
        console.inputIsTerminal = console.outputIsTerminal = true;
        int calls = 0;
        // The first call fails on its first file; the second closes the other.
        report::FatalReportContext context{console, 3,
                                           [&] {
                                               // The count goes up before the test, so the refused
                                               // call is counted too and the second call returns
                                               // normally.
                                               if (++calls == 1)
                                                   throw RunFailure(code::permissionDenied);
                                           },
                                           row.undoFailures};
        // The RunFailure thrown by the callback must be caught inside this call and turned into a
        // line; if it escaped, the test would fail.
        report::reportFatalFailure(code::diskFull, context);
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(console.keyWaits, 1) << "one wait, after the last report";
        EXPECT_EQ(console.output, row.output);
    }
}

}  // namespace
}  // namespace vantelos
