// The real program killed (SIGKILL) right before and right after each of its
// writes and flushes of a data file, on a few boards: a crash at any point
// may cost a second copy of one notice, never a notice or a flag. The shim
// (tests/shim) counts those calls and kills at the one chosen.

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/HostFaults.h"
#include "e2e/KillChecks.h"
#include "support/Board.h"

namespace vantelos::testing {
namespace {

TEST(KillTest, AKillBeforeOrAfterAnyWriteOrFlushLosesNoNoticeAndNoFlag) {
    VANTELOS_POSIX_ONLY("preloads a shim into the program");
    std::size_t tried = 0;
    std::size_t failed = 0;
    for (const KillBoard& b : killBoards()) {
        SCOPED_TRACE(b.name);
        const CleanRun clean = cleanRun(b);

        // A run under the shim that kills nothing lists the calls.
        TempBoard listed;
        listed.write("data/shortmsg.dat", b.messages);
        listed.writeUsers(b.users);
        const std::string log = (listed.root() / "calls.log").string();
        runProgram(listed.root(), withHostFaults({{"VANTELOS_SHIM_LOG", log}}));
        ASSERT_EQ(listed.messages(), clean.messages) << "the shim changes nothing by itself";
        const std::vector<std::string> calls = linesOf(log);
        ASSERT_FALSE(calls.empty());

        KillTally tally;
        for (std::size_t n = 1; n <= calls.size(); ++n) {
            for (const char* when : {"before", "after"}) {
                const std::string point = std::string(when) + " " + calls[n - 1];
                SCOPED_TRACE(point);
                ++tried;
                TempBoard board;
                board.write("data/shortmsg.dat", b.messages);
                board.writeUsers(b.users);
                const ProgramResult killed = runProgram(
                    board.root(),
                    withHostFaults({{"VANTELOS_SHIM_KILL", when + (":" + std::to_string(n))}}));
                ASSERT_EQ(killed.signal, SIGKILL) << "the kill point was not reached";

                const std::string problems = tally.add(checkKilledBoard(b, clean, board.root()));
                EXPECT_TRUE(problems.empty()) << "kill " << point << ":" << problems;
            }
        }
        failed += tally.failed;
        std::cout << "[ kill     ] " << b.name << ": " << 2 * calls.size() << " kill points, "
                  << tally.failed << " failed (" << tally.lostNotice << " lose a notice, "
                  << tally.lostFlag << " a flag)\n";
    }
    std::cout << "[ kill     ] " << tried << " kill points tried, " << failed << " failed\n";
}

}  // namespace
}  // namespace vantelos::testing
