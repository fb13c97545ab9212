/*
 * Runs the program as a child on throwaway boards and compares its output, errors, exit status and
 * the files it leaves with what each command line should give. One table holds the arguments that
 * ask for the usage or version text, where the board must stay as it was; the other holds ignored
 * ones, where the waiting notice must still be forwarded. Every case builds its own board, so no
 * run sees another's writes.
 */
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pass/CommandLine.h"
#include "support/Board.h"

namespace vantelos {
namespace {

using testing::TempBoard;

// Every entry below the board's root with its modification time.
std::map<std::string, std::filesystem::file_time_type> modificationTimes(const TempBoard& board) {
    std::map<std::string, std::filesystem::file_time_type> times;
    // The iterator below does not yield the root itself, so its time is added by hand.
    times["."] = std::filesystem::last_write_time(board.root());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(board.root())) {
        times[std::filesystem::relative(entry.path(), board.root()).string()] =
            std::filesystem::last_write_time(entry.path());
    }
    return times;
}

TEST(CommandLineTest, HelpAndVersionLeaveABoardWithWaitingNoticesUntouched) {
    const std::string usage(pass::usageText());
    const std::string version = std::string("vantelos ") + VANTELOS_PROJECT_VERSION + "\r\n";
    struct Case {
        std::vector<std::string> arguments;
        const std::string& output;
    };
    // Letter case counts for the single letters: -V is answered here, while -v and -H are ignored
    // in the next test. The last case finds --help behind an ignored argument, and standard error
    // must still stay empty.
    const Case cases[] = {
        {{"--help"}, usage}, {{"-h"}, usage},
        {{"/?"}, usage},     {{"-?"}, usage},
        {{"/h"}, usage},     {{"/H"}, usage},
        {{"--HELP"}, usage}, {{"--version"}, version},
        {{"-V"}, version},   {{"nightly", "--help"}, usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        TempBoard board;
        board.writeUsers(testing::userFileBytes(50));
        board.writeMessages({testing::noticeRecord(" #7"), testing::messageRecord(9, "hello"),
                             testing::noticeRecord(" #42 f")});
        // Set back an hour, so that any write at all would show.
        const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        // Comes after the last write to the board, since creating a file renews its directory's
        // time.
        for (const char* name : {"data/users.dat", "data/shortmsg.dat", "data", "."}) {
            std::filesystem::last_write_time(board.path(name), past);
        }
        const auto before = board.snapshot();
        const auto timesBefore = modificationTimes(board);

        const testing::ProgramResult result = testing::runProgram(board.root(), c.arguments);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(board.snapshot(), before) << "no byte and no file may change";
        // Catches a rewrite with the same bytes, which the snapshot cannot show.
        EXPECT_EQ(modificationTimes(board), timesBefore) << "no modification time may change";
    }
}

// Each ignored argument is named on standard error; the pass, standard
// output and the exit status are those of a run without arguments, as the
// board's batch files expect.
TEST(CommandLineTest, AnyOtherArgumentIsNamedOnStandardErrorAndTheBoardIsRun) {
    // Begins with the quote that closes the argument's name.
    const std::string tail =
        "\": vantelos works on the board in the current directory; \"vantelos-show DIR\" looks "
        "without writing\r\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string errors;
    };
    // One line per argument, in their order; an empty argument gets its line too, with nothing
    // between the quotes. A control byte is shown as a caret and the character 64 higher: 0x1b as
    // ^[ and 0x07 as ^G.
    const Case cases[] = {
        {{}, ""},
        {{"../B"}, "vantelos: ignoring \"../B" + tail},
        {{"nightly", "-v", "/V", "-H", "--check"},
         "vantelos: ignoring \"nightly" + tail + "vantelos: ignoring \"-v" + tail +
             "vantelos: ignoring \"/V" + tail + "vantelos: ignoring \"-H" + tail +
             "vantelos: ignoring \"--check" + tail},
        // A caller's bytes reach a terminal only in the safe form.
        {{"\x1b]2;x\x07", ""},
         "vantelos: ignoring \"^[]2;x^G" + tail + "vantelos: ignoring \"" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "no argument" : c.arguments.front());
        TempBoard board;
        board.writeUsers(testing::userFileBytes(50));
        board.writeMessages({testing::noticeRecord(" #42 f")});
        const testing::ProgramResult result = testing::runProgram(board.root(), c.arguments);
        // The echo is the four characters after the # sign.
        EXPECT_EQ(result.output, "42 f\r\n");
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_EQ(result.exitStatus, 0);
        // The marked notice and its appended copy, one record each.
        EXPECT_EQ(board.messages().size(), 2u * 163);
        EXPECT_EQ(board.users()[testing::flagOffset(42)], 4);
    }
}

}  // namespace
}  // namespace vantelos
