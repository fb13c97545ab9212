// The real program killed (SIGKILL) right before and right after each of its
// writes and flushes of a data file, on a few boards, each one batch of
// notices: a crash at any point may cost second copies of the notices of
// one batch, never a notice or a flag. The shim
// (tests/shim) counts those calls and kills at the one chosen.

#include <csignal>
#include <filesystem>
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
    KillSweep sweep("kill");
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

        sweep.sweep(
            b, calls,
            [&](const std::string& when, std::size_t n, std::vector<std::string>& problems) {
                TempBoard board;
                board.write("data/shortmsg.dat", b.messages);
                board.writeUsers(b.users);
                const ProgramResult killed = runProgram(
                    board.root(),
                    withHostFaults({{"VANTELOS_SHIM_KILL", when + ":" + std::to_string(n)}}));
                ASSERT_EQ(killed.signal, SIGKILL) << "the kill point was not reached";
                problems = checkKilledBoard(b, clean, board.root());
            });
        if (HasFatalFailure()) return;
    }
    sweep.report();
}

}  // namespace
}  // namespace vantelos::testing
