// The report codes are listed for the reader three times: in the README, in
// vantelos(1) and in the Windows readme. Each list is written for its own
// reader, but all three name the same codes, each with the message that the
// program prints for it.

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/FatalReport.h"
#include "support/Board.h"

namespace vantelos {
namespace {

using CodeList = std::map<int, std::string>;

// The codes in the part of `relative` that starts at the line `from` and
// ends at the next line that starts with `to`; `row` picks the message and
// the code out of a line.
CodeList codesIn(const std::string& relative, const std::string& from, const std::string& to,
                 const std::regex& row, std::size_t messageAt, std::size_t codeAt) {
    CodeList codes;
    bool inside = false;
    for (const std::string& line : testing::sourceLines(relative)) {
        if (!inside) {
            inside = line == from;
            continue;
        }
        if (line.rfind(to, 0) == 0) break;
        std::smatch found;
        if (!std::regex_match(line, found, row)) continue;
        const int code = std::stoi(found[codeAt].str());
        EXPECT_EQ(codes.count(code), 0u) << relative << " lists " << code << " twice";
        codes[code] = found[messageAt].str();
    }
    EXPECT_FALSE(codes.empty()) << "no codes found in " << relative;
    return codes;
}

std::vector<int> numbersOf(const CodeList& codes) {
    std::vector<int> numbers;
    for (const auto& [code, message] : codes) numbers.push_back(code);
    return numbers;
}

TEST(DocumentTablesTest, TheThreeListsNameTheSameCodesWithTheProgramsMessages) {
    const CodeList readme = codesIn("README.md", "## The fatal report", "## ",
                                    std::regex(R"(\| ([^|]+) \| (\d+) \|.*)"), 1, 2);
    const CodeList manual = codesIn("man/vantelos.1", ".Sh DIAGNOSTICS", ".Sh ",
                                    std::regex(R"(\.It Sy (.+) No \((\d+)\))"), 1, 2);
    const CodeList windows = codesIn("packaging/windows/README.txt", "Report codes", "Removing it",
                                     std::regex(R"((\d+) (.+))"), 2, 1);
    for (const auto& [name, codes] :
         {std::pair{"README.md", readme}, {"vantelos.1", manual}, {"README.txt", windows}}) {
        for (const auto& [code, message] : codes) {
            EXPECT_EQ(message, report::failureMessage(code)) << name << ", code " << code;
        }
    }
    EXPECT_EQ(numbersOf(manual), numbersOf(readme)) << "vantelos.1 against README.md";
    EXPECT_EQ(numbersOf(windows), numbersOf(readme)) << "README.txt against README.md";
}

}  // namespace
}  // namespace vantelos
