// A run started by root that cannot take the rights of the board's owner
// says why in one line and opens nothing; one that can goes on as usual.

#include <string>

#include <gtest/gtest.h>

#include "pass/Driver.h"
#include "support/Board.h"
#include "support/Fakes.h"
#include "support/FaultInjectingFileSystem.h"

namespace vantelos {
namespace {

struct Ran {
    std::string output;
    std::size_t fileOperations = 0;
};

Ran runWith(const testing::TempBoard& board, testing::FakeIdentity& identity) {
    const auto host = platform::makeHostFileSystem(board.root().string());
    testing::FaultInjectingFileSystem fileSystem(*host);
    testing::CapturingConsole console;
    testing::RecordingSignals signals;
    EXPECT_EQ(pass::runVantelos({fileSystem, console, signals, &identity}), 0);
    return {console.output, fileSystem.operationCount()};
}

TEST(OwnerRights, AFailedSwitchSaysWhyInOneLineAndOpensNothing) {
    testing::TempBoard board;
    board.writeUsers(testing::userFileBytes(4));
    board.writeMessages({testing::noticeRecord(" #3   ")});
    const auto before = board.snapshot();
    testing::FakeIdentity identity;
    const std::string data =
        platform::makeHostFileSystem(board.root().string())->resolve("data").path;
    identity.owners[data] = {1001, 100, platform::Refusal::none, 0};
    identity.failing = "setgid";

    const Ran ran = runWith(board, identity);
    EXPECT_EQ(ran.output,
              "vantelos: cannot take the rights of the board's owner (uid 1001): "
              "setgid(100): " +
                  platform::systemErrorText(EPERM) + "; nothing was opened\r\n");
    EXPECT_EQ(ran.fileOperations, 0u);
    EXPECT_EQ(board.snapshot(), before);

    // Once the switch is made, the run goes on as any other.
    identity = {};
    identity.owners[data] = {1001, 100, platform::Refusal::none, 0};
    EXPECT_EQ(runWith(board, identity).output, "3   \r\n");
    EXPECT_EQ(identity.calls.back(), "setuid 0");
}

}  // namespace
}  // namespace vantelos
