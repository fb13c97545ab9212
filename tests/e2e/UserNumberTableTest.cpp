// The README and vantelos(1) give one table of user-number texts and what a
// run makes of each. Every row is read out of the documents and run through
// the program on a board of its own, so the tables cannot drift from it.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/FatalReport.h"
#include "support/Board.h"

namespace vantelos::testing {
namespace {

struct Row {
    std::string bytes;   // the four bytes after " #", without the spaces after them
    std::string result;  // a user number, or "stops with N"
    bool operator==(const Row&) const = default;
};

// The rows that match `row` after the line `from`, up to the next line that
// starts with `to`.
std::vector<Row> rowsIn(const std::string& relative, const std::string& from, const std::string& to,
                        const std::regex& row) {
    std::vector<Row> rows;
    bool inside = false;
    for (const std::string& line : sourceLines(relative)) {
        if (!inside) {
            inside = line == from;
            continue;
        }
        if (line.rfind(to, 0) == 0) break;
        std::smatch found;
        if (std::regex_match(line, found, row)) rows.push_back({found[1].str(), found[2].str()});
    }
    EXPECT_GE(rows.size(), 15u) << "the table in " << relative;
    return rows;
}

// A text as mdoc writes it, with its escapes undone.
std::string unescaped(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const char escaped = text[++i];
        if (escaped == ' ') plain += ' ';
        if (escaped == 'e') plain += '\\';
        if (escaped == '-') plain += '-';
        // "\&" stands for nothing.
    }
    return plain;
}

std::vector<Row> readmeRows() {
    return rowsIn("README.md", "## How the user number is read", "## ",
                  std::regex(R"(\| `([^`]+)` \| ([^|]+?) \| .*\|)"));
}

std::vector<Row> manualRows() {
    std::vector<Row> rows = rowsIn("man/vantelos.1", ".Ss How the user number is read", ".S",
                                   std::regex(R"(\.It So Li (.+?) Sc Ta (.+?) Ta .*)"));
    for (Row& row : rows) row.bytes = unescaped(row.bytes);
    return rows;
}

TEST(UserNumberTableTest, TheReadmeAndTheManualGiveTheSameTable) {
    EXPECT_EQ(manualRows(), readmeRows());
}

TEST(UserNumberTableTest, EveryRowIsWhatTheProgramDoes) {
    static const std::regex stops(R"(stops with (\d+))");
    for (const Row& row : readmeRows()) {
        SCOPED_TRACE("|" + row.bytes + "| gives " + row.result);
        ASSERT_LE(row.bytes.size(), 4u);
        // The bytes after " #", with spaces after them as in a notice's text;
        // the row without a marker names a notice that has none.
        const std::string echo = row.bytes + std::string(4 - row.bytes.size(), ' ');
        const std::string notice =
            row.bytes == " Ill" ? noticeRecord(" from node 2") : noticeRecord(" #" + echo + "9x");
        TempBoard board;
        board.writeUsers(userFileBytes(20));
        board.writeMessages({notice});

        const ProgramResult run = runProgram(board.root());
        ASSERT_EQ(run.exitStatus, 0);
        std::smatch stopped;
        if (std::regex_match(row.result, stopped, stops)) {
            const int code = std::stoi(stopped[1].str());
            EXPECT_EQ(run.output,
                      echo + "\r\n" + fatalReport(report::failureMessage(code), recordAddress(1)));
            EXPECT_EQ(board.messages().size(), recordWidth) << "no copy";
            continue;
        }
        const int user = std::stoi(row.result);
        EXPECT_EQ(run.output, echo + "\r\n");
        const std::string messages = board.messages();
        ASSERT_EQ(messages.size(), 2 * recordWidth) << "one copy";
        EXPECT_EQ(static_cast<unsigned char>(messages[recordWidth + 161]), user & 0xFF);
        EXPECT_EQ(static_cast<unsigned char>(messages[recordWidth + 162]), user >> 8);
    }
}

}  // namespace
}  // namespace vantelos::testing
