// Whose rights a run started by root takes, in which order, and that each
// step is checked: through a fake of the identity calls.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/BoardOwner.h"
#include "support/Board.h"
#include "support/Fakes.h"

namespace vantelos {
namespace {

using platform::OwnerResult;
using platform::Refusal;

constexpr OwnerResult ownedBy(std::uint32_t user, std::uint32_t group) {
    return {user, group, Refusal::none, 0};
}

// A board whose `data` and main directory the fake knows by the paths that
// the rule asks for.
class BoardOwnerTest : public ::testing::Test {
protected:
    std::optional<files::OwnerRightsRefusal> take() {
        const auto fileSystem = platform::makeHostFileSystem(board.root().string());
        return files::takeBoardOwnersRights(*fileSystem, identity, board.root().string());
    }
    std::string data() const {
        return platform::makeHostFileSystem(board.root().string())->resolve("data").path;
    }
    std::string main() const { return board.root().string() + "/."; }

    testing::TempBoard board;
    testing::FakeIdentity identity;
};

TEST_F(BoardOwnerTest, OnlyARunByRootLooksForTheOwner) {
    identity.root = false;
    identity.owners[data()] = ownedBy(1001, 100);
    EXPECT_FALSE(take());
    EXPECT_TRUE(identity.calls.empty());
}

// Which file names the owner, and which groups the run then takes.
TEST_F(BoardOwnerTest, TakesTheOwnersGroupsThenGroupThenUserAndChecksThereIsNoWayBack) {
    struct Case {
        const char* what;
        std::optional<OwnerResult> data;  // none: no data directory
        OwnerResult main;
        bool hasEntry;
        std::vector<std::string> calls;  // after the look-ups
    };
    const Case cases[] = {
        {"data names an owner with an entry",
         ownedBy(1001, 300),
         ownedBy(0, 0),
         true,
         {"getpwuid 1001", "initgroups sysop 100", "setgid 100", "setuid 1001", "setuid 0"}},
        {"an owner without an entry: the group of data alone",
         ownedBy(1001, 300),
         ownedBy(0, 0),
         false,
         {"getpwuid 1001", "setgroups 300", "setgid 300", "setuid 1001", "setuid 0"}},
        {"data is root's: the main directory's owner",
         ownedBy(0, 0),
         ownedBy(1001, 400),
         false,
         {"getpwuid 1001", "setgroups 400", "setgid 400", "setuid 1001", "setuid 0"}},
        {"no data: the main directory's owner",
         std::nullopt,
         ownedBy(1001, 400),
         true,
         {"getpwuid 1001", "initgroups sysop 100", "setgid 100", "setuid 1001", "setuid 0"}},
        {"both are root's: the run stays root", ownedBy(0, 0), ownedBy(0, 0), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        identity = {};
        if (c.data) identity.owners[data()] = *c.data;
        identity.owners[main()] = c.main;
        if (c.hasEntry) identity.accounts[1001] = {true, "sysop", 100, 0};
        EXPECT_FALSE(take());
        std::vector<std::string> calls = {"lstat " + data()};
        if (!c.data || c.data->user == 0) calls.push_back("lstat " + main());
        calls.insert(calls.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(identity.calls, calls);
    }
}

// `data` is found as the run finds it, without regard to case; a link's own
// owner counts (the fake answers lstat's owner, whatever the name is).
TEST_F(BoardOwnerTest, FindsDataWithoutRegardToCase) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows matches names without regard to case itself";
#endif
    std::filesystem::rename(board.path("data"), board.path("DaTa"));
    ASSERT_EQ(data(), (board.root() / "DaTa").string());
    identity.owners[data()] = ownedBy(1001, 300);
    EXPECT_FALSE(take());
    EXPECT_EQ(identity.calls.front(), "lstat " + data());
    EXPECT_EQ(identity.calls.at(2), "setgroups 300");
}

// A step that fails ends the switch there, and says why in one line that
// holds the words the nightly wrappers look for.
TEST_F(BoardOwnerTest, AFailedStepEndsItThereAndSaysWhy) {
    const std::string denied = platform::systemErrorText(EPERM);
    struct Case {
        std::string failing;
        bool hasEntry;
        bool wayBack;
        std::string why;
        std::size_t calls;  // how many calls were made, the failing one last
    };
    const Case cases[] = {
        {"getpwuid", true, false, "getpwuid: " + platform::systemErrorText(EIO), 2},
        {"initgroups", true, false, "initgroups: " + denied, 3},
        {"setgroups", false, false, "setgroups: " + denied, 3},
        {"setgid", true, false, "setgid(100): " + denied, 4},
        {"setuid", true, false, "setuid(1001): " + denied, 5},
        {"", true, true, "setuid(0) still succeeded afterwards: the switch could be undone", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        identity = {};
        identity.owners[data()] = ownedBy(1001, 300);
        if (c.hasEntry) identity.accounts[1001] = {true, "sysop", 100, 0};
        identity.failing = c.failing;
        identity.wayBack = c.wayBack;
        const auto refused = take();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->what, "cannot take the rights of the board's owner (uid 1001)");
        EXPECT_EQ(refused->why, c.why + "; nothing was opened");
        EXPECT_EQ(identity.calls.size(), c.calls);
    }
}

TEST_F(BoardOwnerTest, AnOwnerThatCannotBeFoundIsAFailedStep) {
    identity.owners[data()] = {0, 0, Refusal::ioError, EIO};
    auto refused = take();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->what, "cannot take the rights of the board's owner");
    EXPECT_EQ(refused->why,
              data() + ": " + platform::systemErrorText(EIO) + "; nothing was opened");
    EXPECT_EQ(identity.calls.size(), 1u);

    // No data, and the main directory's owner cannot be found.
    identity = {};
    refused = take();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->why, board.root().string() + ": " + platform::systemErrorText(ENOENT) +
                                "; nothing was opened");
    EXPECT_EQ(identity.calls.size(), 2u);
}

}  // namespace
}  // namespace vantelos
