// Both man pages as the two formatters that man uses render them at a
// terminal: groff (man-db's on Debian) with every warning on, and mandoc.
// Each column list must come out as its source gives it: every row on a line
// of its own, each cell where the heading's cell starts and holding just its
// own text. groff once drew the quote that opens each row's first cell on to
// the end of the row, where mandoc drew the table right.

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Board.h"

namespace vantelos::testing {
namespace {

const char* const pages[] = {"man/vantelos.1", "man/vantelos-show.1"};

// UTF-8 as characters, one a terminal column in these pages.
std::u32string decoded(const std::string& text) {
    std::u32string characters;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        characters += c;
        i += length;
    }
    return characters;
}

std::string encoded(const std::u32string& characters) {
    std::string text;
    for (const char32_t c : characters) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

std::u32string trimmedRight(std::u32string text) {
    while (!text.empty() && text.back() == U' ') text.pop_back();
    return text;
}

// The lines as a terminal shows them: bold and underline (overstrikes or SGR
// sequences) taken out, and a no-break space as the space it shows.
std::vector<std::u32string> shownLines(const std::string& output) {
    std::vector<std::u32string> lines(1);
    const std::u32string characters = decoded(output);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i];
        std::u32string& line = lines.back();
        if (c == U'\n') {
            lines.back() = trimmedRight(line);
            lines.emplace_back();
        } else if (c == U'\b') {
            if (!line.empty()) line.pop_back();
        } else if (c == U'\x1B') {
            while (i < characters.size() && characters[i] != U'm') ++i;
        } else {
            line += c == U'\u00A0' ? U' ' : c;
        }
    }
    return lines;
}

// What the words of one cell show; `unread` names a word or escape that this
// reading does not know, so that a new construct is taught here first.
std::u32string cellText(const std::string& source, std::string& unread) {
    std::vector<std::pair<std::string, std::u32string>> words;  // as written, as shown
    for (std::size_t i = 0; i < source.size();) {
        std::string raw;
        std::string shown;
        for (; i < source.size() && source[i] != ' '; ++i) {
            raw += source[i];
            if (source[i] == '"') unread = "a quoted argument";
            if (source[i] != '\\' || i + 1 == source.size()) {
                shown += source[i];
                continue;
            }
            raw += source[++i];
            switch (source[i]) {
                case ' ': shown += ' '; break;
                case '&': break;
                case 'e': shown += '\\'; break;
                case '-': shown += '-'; break;
                default: unread = std::string("the escape \\") + source[i];
            }
        }
        if (!raw.empty()) words.emplace_back(raw, decoded(shown));
        while (i < source.size() && source[i] == ' ') ++i;
    }
    std::u32string text;
    bool joined = true;  // no space before the next word
    bool quoteToEnd = false;
    for (const auto& [raw, shown] : words) {
        if (raw == "Em" || raw == "Li" || raw == "Sy" || raw == "No") continue;  // a font
        if (raw == "So" || raw == "Ql") {
            if (!joined) text += U' ';
            text += U'\u2018';
            joined = true;
            quoteToEnd = quoteToEnd || raw == "Ql";
        } else if (raw == "Sc") {
            text += U'\u2019';
            joined = false;
        } else if (raw.size() == 2 && std::isupper(static_cast<unsigned char>(raw[0])) != 0 &&
                   std::islower(static_cast<unsigned char>(raw[1])) != 0) {
            unread = "the macro " + raw;
        } else {
            if (!joined) text += U' ';
            text += shown;
            joined = false;
        }
    }
    if (quoteToEnd) text += U'\u2019';
    return text;
}

struct ColumnList {
    std::size_t line;                               // of its .Bl, from 1
    std::vector<std::vector<std::u32string>> rows;  // the first is the heading
};

// Every column list of a page, its rows' cells as they should show.
std::vector<ColumnList> columnLists(const std::string& page) {
    std::vector<ColumnList> lists;
    const std::vector<std::string> lines = sourceLines(page);
    int depth = 0;  // of lists, counted from the column list's own
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        if (depth == 0) {
            if (line.rfind(".Bl -column", 0) == 0) {
                lists.push_back({n + 1, {}});
                depth = 1;
            }
            continue;
        }
        if (line.rfind(".Bl", 0) == 0) ++depth;
        if (line.rfind(".El", 0) == 0) --depth;
        if (depth != 1 || line.rfind(".El", 0) == 0) continue;
        if (line.rfind(".It ", 0) != 0) {
            ADD_FAILURE() << page << ":" << n + 1 << ": a line in a column list that is no row";
            continue;
        }
        std::vector<std::u32string> cells;
        std::string rest = line.substr(4) + " ";
        for (std::size_t tab; (tab = rest.find(" Ta ")) != std::string::npos;) {
            rest.replace(tab, 4, "\t");
        }
        std::string unread;
        for (std::size_t from = 0, tab; from < rest.size(); from = tab + 1) {
            tab = rest.find('\t', from);
            if (tab == std::string::npos) tab = rest.size();
            cells.push_back(cellText(rest.substr(from, tab - from), unread));
        }
        EXPECT_EQ(unread, "") << page << ":" << n + 1 << ": a cell that this test cannot read";
        lists.back().rows.push_back(cells);
    }
    return lists;
}

// Where each of the heading's cells starts on the line, or nothing when the
// line is not the heading.
std::vector<std::size_t> headingColumns(const std::u32string& line,
                                        const std::vector<std::u32string>& heading) {
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    for (const std::u32string& cell : heading) {
        at = line.find_first_not_of(U' ', at);
        if (at == std::u32string::npos || line.compare(at, cell.size(), cell) != 0) return {};
        starts.push_back(at);
        at += cell.size();
    }
    return starts;
}

// The cells of `count` rendered rows at the heading's columns, from line `n`
// on, which is left after them; a last cell that wraps takes the lines below
// that start in its column.
std::vector<std::vector<std::u32string>> renderedRows(const std::vector<std::u32string>& lines,
                                                      std::size_t& n,
                                                      const std::vector<std::size_t>& starts,
                                                      std::size_t count) {
    std::vector<std::vector<std::u32string>> rows;
    while (rows.size() < count && n < lines.size()) {
        const std::u32string& line = lines[n++];
        std::vector<std::u32string> cells;
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::size_t from = std::min(starts[k], line.size());
            const std::size_t to =
                k + 1 < starts.size() ? std::min(starts[k + 1], line.size()) : line.size();
            cells.push_back(trimmedRight(line.substr(from, to - from)));
        }
        if (line.substr(0, starts[0]).find_first_not_of(U' ') != std::u32string::npos)
            cells.front() = line;  // text left of the table shows in the first cell
        const std::size_t last = starts.back();
        while (n < lines.size() && lines[n].size() > last &&
               lines[n].find_first_not_of(U' ') == last) {
            std::u32string& text = cells.back();
            if (!text.empty() && text.back() == U'\u2010') {
                text.pop_back();  // a word hyphenated at the line's end
            } else {
                text += U' ';
            }
            text += lines[n++].substr(last);
        }
        rows.push_back(cells);
    }
    return rows;
}

std::string shown(const std::vector<std::u32string>& cells) {
    std::string text;
    for (const std::u32string& cell : cells) text += "[" + encoded(cell) + "]";
    return text;
}

struct Formatter {
    const char* name;
    const char* program;
    std::vector<std::string> options;  // before the page
    const char* package;               // Debian's, that has it
};

void PrintTo(const Formatter& formatter, std::ostream* out) { *out << formatter.name; }

class ManualTest : public ::testing::TestWithParam<Formatter> {};

TEST_P(ManualTest, RendersWithoutWarningsAndEveryColumnListIntact) {
    const Formatter& formatter = GetParam();
    const std::string program = hostProgram(formatter.program);
    if (program.empty())
        GTEST_SKIP() << "needs " << formatter.program << " (Debian package " << formatter.package
                     << ")";
    std::size_t lists = 0;
    for (const char* page : pages) {
        SCOPED_TRACE(page);
        ProgramLaunch launch;
        launch.program = program;
        launch.arguments = formatter.options;
        launch.arguments.push_back(std::string(VANTELOS_SOURCE_DIR) + "/" + page);
        const ProgramResult rendered = runProgram(VANTELOS_SOURCE_DIR, launch);
        ASSERT_EQ(rendered.exitStatus, 0) << rendered.errors;
        EXPECT_EQ(rendered.errors, "") << "the warnings";
        const std::vector<std::u32string> lines = shownLines(rendered.output);

        std::size_t from = 0;
        for (const ColumnList& list : columnLists(page)) {
            SCOPED_TRACE("the column list at line " + std::to_string(list.line));
            ++lists;
            ASSERT_FALSE(list.rows.empty());
            std::vector<std::size_t> starts;
            while (from < lines.size() &&
                   (starts = headingColumns(lines[from], list.rows.front())).empty()) {
                ++from;
            }
            ASSERT_FALSE(starts.empty()) << "no line shows the heading " << shown(list.rows[0]);
            const auto rows = renderedRows(lines, from, starts, list.rows.size());
            ASSERT_EQ(rows.size(), list.rows.size()) << "the rendering ends inside the list";
            for (std::size_t r = 0; r < rows.size(); ++r) {
                std::vector<std::u32string> expected = list.rows[r];
                expected.resize(starts.size());
                EXPECT_EQ(shown(rows[r]), shown(expected)) << "row " << r;
            }
        }
    }
    EXPECT_GT(lists, 0u) << "no column list was read";
}

INSTANTIATE_TEST_SUITE_P(
    Formatters, ManualTest,
    ::testing::Values(Formatter{"groff", "groff", {"-mandoc", "-Tutf8", "-ww"}, "groff-base"},
                      Formatter{"mandoc", "mandoc", {"-Tutf8"}, "mandoc"}),
    [](const ::testing::TestParamInfo<Formatter>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantelos::testing
