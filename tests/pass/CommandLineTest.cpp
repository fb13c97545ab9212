/*
 * Checks how arguments turn into a request, how that request is answered on the console, and the
 * layout of the usage text. The first test looks at the decision alone; the second goes through
 * answerCommandLine with a capturing console and compares its result and what it wrote. Since the
 * second takes its expected help from usageText() itself, only the third test pins the wording and
 * line form of that text.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pass/CommandLine.h"
#include "support/Fakes.h"

namespace vantelos::pass {
namespace {

TEST(CommandLineTest, OnlyTheHelpAndVersionFormsStopTheRun) {
    using Request = CommandLineRequest;
    struct Case {
        // Views suffice here because the arguments are string literals, which outlive the table.
        std::vector<std::string_view> arguments;
        Request request;
    };
    const Case cases[] = {
        {{}, Request::run},
        {{"--help"}, Request::usage},
        {{"-h"}, Request::usage},
        {{"/?"}, Request::usage},
        {{"-?"}, Request::usage},
        {{"/h"}, Request::usage},
        {{"/H"}, Request::usage},
        {{"--HELP"}, Request::usage},
        {{"--Help"}, Request::usage},
        {{"--version"}, Request::version},
        {{"-V"}, Request::version},
        // Whatever a batch file passes is ignored, as it always was.
        {{"nightly", "--quiet", "/x", "-v", "--", ""}, Request::run},
        // Only those forms count; the short ones and the version in their
        // own letter case.
        {{"-H", "-v", "--VERSION", "/V", "/?x", "-??", "--help=1", "-hV", "help", "--vers", "--hel",
          "--helpx"},
         Request::run},
        // A later argument that asks for help still keeps the board untouched;
        // the first form met decides.
        {{"nightly", "-h"}, Request::usage},
        {{"-V", "--help"}, Request::version},
        {{"/?", "--version"}, Request::usage},
    };
    // The trace brackets each argument, so that an empty one still shows, as " []".
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string_view argument : c.arguments)
            shown += " [" + std::string(argument) + "]";
        SCOPED_TRACE("arguments:" + shown);
        EXPECT_EQ(commandLineRequest(c.arguments), c.request);
    }
}

TEST(CommandLineTest, AnswersOnTheConsoleOrLeavesItAlone) {
    struct Case {
        std::vector<std::string_view> arguments;
        bool answered;
        std::string output;
        std::string errors;
    };
    // Starts with the quote that closes the argument's name, so each expected line is the opening
    // words, the argument as shown, then this tail. The byte 9B is expected as the four characters
    // <9B>, not raw.
    const std::string ignored =
        "\": vantelos works on the board in the current directory; \"vantelos-show DIR\" looks "
        "without writing\r\n";
    const Case cases[] = {
        {{"-h"}, true, std::string(usageText()), ""},
        {{"-V"}, true, "vantelos 1.2.3\r\n", ""},
        // Named once the run is certain: after a help form, nothing is ignored.
        {{"nightly", "-h"}, true, std::string(usageText()), ""},
        {{"nightly"}, false, "", "vantelos: ignoring \"nightly" + ignored},
        {{"a", "\x9b"},
         false,
         "",
         "vantelos: ignoring \"a" + ignored + "vantelos: ignoring \"<9B>" + ignored},
        {{}, false, "", ""},
    };
    for (const Case& c : cases) {
        // front() on an empty vector is undefined, so the case without arguments gets a name of
        // its own.
        SCOPED_TRACE(c.arguments.empty() ? "none" : std::string(c.arguments.front()));
        // A new console for each case, so that the comparisons see one call's text only.
        testing::CapturingConsole console;
        EXPECT_EQ(answerCommandLine(c.arguments, "1.2.3", console), c.answered);
        EXPECT_EQ(console.output, c.output);
        EXPECT_EQ(console.errors, c.errors);
        EXPECT_EQ(console.keyWaits, 0);
    }
}

TEST(CommandLineTest, TheUsageFitsATerminalAndEndsItsLinesAsTheProgramDoes) {
    const std::string_view usage = usageText();
    // 15 characters and the CR LF make the 17.
    EXPECT_EQ(usage.substr(0, 17), "Usage: vantelos\r\n");
    for (const std::string_view needed : {"no arguments", "main directory", "vantelos-show",
                                          "vantelos(1)", "/?", "--version", "ignored"}) {
        EXPECT_NE(usage.find(needed), std::string_view::npos) << needed;
    }
    std::size_t start = 0;
    while (start < usage.size()) {
        const std::size_t end = usage.find("\r\n", start);
        // Must stop the test: with npos, end + 2 would wrap round to 1 and the loop would start
        // over without end.
        ASSERT_NE(end, std::string_view::npos) << "the last line ends in CR LF";
        const std::string_view line = usage.substr(start, end - start);
        EXPECT_LT(line.size(), 80u) << line;
        // The line was cut at the first CR LF pair, so a CR or LF still inside it stands alone.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << "a bare CR or LF";
        start = end + 2;
    }
}

}  // namespace
}  // namespace vantelos::pass
