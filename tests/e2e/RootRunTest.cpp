// A run started by root on a board that another account owns takes that
// account's rights before it touches any file, so that no link that the
// account made leads it where the account could not go, and what it makes is
// the account's. Both programs. Needs root; under wine, where the Windows
// programs take no other account's rights, it skips.

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e/HostFaults.h"
#include "support/Account.h"
#include "support/Board.h"
#include "support/Json.h"

namespace vantelos::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view usersName = "data/users.dat";
constexpr std::string_view messagesName = "data/shortmsg.dat";

// Whose board it is, and the group that a run with that owner's rights
// has: nobody has an entry in the user database, which gives its own group,
// not the board's; uid 4242 has none, and the board's group is all it gets.
struct Owner {
    const char* name;
    Account board;
    unsigned runGroup;
};

void PrintTo(const Owner& owner, std::ostream* out) { *out << owner.name; }

const Owner owners[] = {{"nobody", {65534, 4242}, 65534}, {"unlisted", {4242, 4243}, 4243}};

struct Owned {
    unsigned user;
    unsigned group;
    bool operator==(const Owned&) const = default;
};

Owned ownerOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_gid};
}

std::ostream& operator<<(std::ostream& out, const Owned& owned) {
    return out << owned.user << ":" << owned.group;
}

class RootRunTest : public ::testing::TestWithParam<Owner> {
protected:
    void SetUp() override {
        VANTELOS_POSIX_ONLY("a Windows run takes no other account's rights");
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: each case is a run started by root";
        board_.writeUsers(userFileBytes(8));
    }

    // Hands the board to its account, as if the account had made it.
    void giveBoard() const { giveTo(board_.root(), GetParam().board); }

    Owned account() const { return {GetParam().board.user, GetParam().runGroup}; }

    TempBoard board_;
    // Root's own files, which the account may read but not write: root's
    // group may write them, so a run that kept root's groups could.
    TempBoard roots_;
};

TEST_P(RootRunTest, AUserFileLinkedToRootsFileLeavesThatFileUnchanged) {
    const std::string rootsBytes(3 * userWidth, 'A');
    roots_.write("file", rootsBytes);
    fs::permissions(roots_.path("file"), static_cast<fs::perms>(0664));
    fs::remove(board_.path(usersName));
    fs::create_symlink(roots_.path("file"), board_.path(usersName));
    board_.writeMessages({noticeRecord(" #0   "), noticeRecord(" #1   ")});
    giveBoard();
    const std::string messages = board_.messages();

    // Foreseen as it comes: the first flag write stops the run.
    const Json shown = parseJson(runShow(board_.root(), {"--json"}).output);
    const Json& first = shown["notices"].items.at(0);
    EXPECT_EQ(first["outcome"].text, "stop");
    EXPECT_EQ(first["code"].integer(), 75);

    const ProgramResult run = runProgram(board_.root());
    EXPECT_EQ(run.output, "0   \r\n" + fatalReport("Path/File access error", recordAddress(1)));
    EXPECT_TRUE(sameBytes(readBytes(roots_.path("file")), rootsBytes));
    EXPECT_TRUE(sameBytes(board_.messages(), messages)) << "the copy undone, the notice waiting";
}

TEST_P(RootRunTest, ADataDirectoryLinkedToRootsGetsNothingMadeInIt) {
    roots_.writeUsers(userFileBytes(4));
    fs::permissions(roots_.path("data"), static_cast<fs::perms>(0775));
    fs::remove_all(board_.path("data"));
    fs::create_symlink(roots_.path("data"), board_.path("data"));
    giveBoard();
    const auto before = roots_.snapshot();

    const Json shown = parseJson(runShow(board_.root(), {"--json"}).output);
    EXPECT_EQ(shown["refused"]["code"].integer(), 75);
    const ProgramResult run = runProgram(board_.root());
    EXPECT_EQ(run.output, fatalReport("Path/File access error", recordAddress(0)));
    EXPECT_EQ(roots_.snapshot(), before);
    EXPECT_FALSE(roots_.exists(messagesName));
}

TEST_P(RootRunTest, TheShowThroughALinkToARootOnlyFileShowsNothingOfIt) {
    roots_.write("file", noticeRecord(" #7   root's password is hunter2"));
    fs::permissions(roots_.path("file"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(roots_.path("file"), board_.path(messagesName));
    giveBoard();

    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
        const ProgramResult shown = runShow(board_.root(), arguments);
        EXPECT_EQ(shown.exitStatus, 0) << shown.errors;
        EXPECT_EQ(shown.output.find("hunter2"), std::string::npos) << shown.output;
        EXPECT_EQ(shown.output.find("7   "), std::string::npos) << "its echo: " << shown.output;
        EXPECT_NE(shown.output.find("Path/File access error"), std::string::npos) << shown.output;
    }
    EXPECT_EQ(runProgram(board_.root()).output,
              fatalReport("Path/File access error", recordAddress(0)));

    // The user file: vantelos-show cannot read it, so the run gives the
    // location notice, and nothing of the file is shown.
    fs::remove(board_.path(messagesName));
    fs::remove(board_.path(usersName));
    fs::create_symlink(roots_.path("file"), board_.path(usersName));
    giveBoard();
    const ProgramResult shown = runShow(board_.root(), {});
    EXPECT_EQ(shown.exitStatus, 1);
    EXPECT_EQ(shown.output, "");
    EXPECT_TRUE(shown.errors.starts_with("vantelos-show: data/users.dat: Permission denied\n"))
        << shown.errors;
    EXPECT_EQ(runProgram(board_.root()).output, locationNotice);
}

TEST_P(RootRunTest, TheAccountsOwnBoardRunsExactlyAsTheAccountWouldRunIt) {
    AsAccount as({GetParam().board.user, GetParam().runGroup});
    VANTELOS_SKIP_UNLESS_RUNNABLE(as);
    std::string users = userFileBytes(8);
    users[flagOffset(5)] = 4;
    const std::vector<std::string> messages = {noticeRecord(" #3   "), messageRecord(2, "hello"),
                                               noticeRecord(" #5   "), noticeRecord(" #-5  "),
                                               noticeRecord(" #6   ")};
    TempBoard& byRoot = board_;
    TempBoard byAccount;
    for (const TempBoard* board : {&byRoot, &byAccount}) {
        board->writeUsers(users);
        board->writeMessages(messages);
        giveTo(board->root(), GetParam().board);
    }

    const ProgramResult shownByRoot = runShow(byRoot.root(), {});
    const ProgramResult shownByAccount = runProgram(byAccount.root(), as.launch(showProgramPath()));
    EXPECT_EQ(shownByRoot.output, shownByAccount.output);
    EXPECT_EQ(shownByRoot.exitStatus, 0) << shownByRoot.errors;

    const ProgramResult runByRoot = runProgram(byRoot.root());
    const ProgramResult runByAccount = runProgram(byAccount.root(), as.launch(programPath()));
    EXPECT_EQ(runByRoot.output,
              "3   \r\n5   \r\n-5  \r\n" + fatalReport("Illegal function call", recordAddress(4)));
    EXPECT_EQ(runByRoot.output, runByAccount.output);
    EXPECT_EQ(byRoot.snapshot(), byAccount.snapshot());
    for (const std::string_view name : {usersName, messagesName}) {
        EXPECT_EQ(ownerOf(byRoot.path(name)), ownerOf(byAccount.path(name))) << name;
        EXPECT_EQ(ownerOf(byRoot.path(name)).user, GetParam().board.user) << name;
    }
}

TEST_P(RootRunTest, AShortMessageFileThatTheRunMakesIsTheAccounts) {
    giveBoard();
    const ProgramResult run = runProgram(board_.root());
    EXPECT_EQ(run.output, "");
    ASSERT_TRUE(board_.exists(messagesName));
    EXPECT_EQ(ownerOf(board_.path(messagesName)), account());
}

// When a step of the switch fails (the shim refuses it), nothing is
// opened: vantelos says why in one line and ends as always, with status 0;
// vantelos-show says it on standard error, with status 1.
TEST_P(RootRunTest, AFailedSwitchSaysWhyAndOpensNothing) {
    const Owner& owner = GetParam();
    const std::string user = std::to_string(owner.board.user);
    const std::string group = std::to_string(owner.runGroup);
    const std::string denied = "Operation not permitted";
    struct Step {
        const char* refused;
        std::string why;
    };
    const bool listed = owner.board.user == nobody.user;
    const Step steps[] = {
        {listed ? "initgroups" : "setgroups", std::string(listed ? "initgroups" : "setgroups")},
        {"setgid", "setgid(" + group + ")"},
        {"setuid", "setuid(" + user + ")"},
        {"regain", ""},
    };
    board_.writeMessages({noticeRecord(" #3   ")});
    giveBoard();
    const auto before = board_.snapshot();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.refused);
        const std::string line =
            "cannot take the rights of the board's owner (uid " + user + "): " +
            (step.why.empty() ? "setuid(0) still succeeded afterwards: the switch could be undone"
                              : step.why + ": " + denied) +
            "; nothing was opened";
        ProgramLaunch launch = withHostFaults({{"VANTELOS_SHIM_REFUSE_ID", step.refused}});
        const ProgramResult run = runProgram(board_.root(), launch);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.output, "vantelos: " + line + "\r\n");
        EXPECT_EQ(run.errors, "");

        launch.program = showProgramPath();
        const ProgramResult shown = runProgram(board_.root(), launch);
        EXPECT_EQ(shown.exitStatus, 1);
        EXPECT_EQ(shown.output, "");
        EXPECT_EQ(shown.errors, "vantelos-show: " + line + "\n");
        EXPECT_EQ(board_.snapshot(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Owners, RootRunTest, ::testing::ValuesIn(owners),
                         [](const ::testing::TestParamInfo<Owner>& info) {
                             return std::string(info.param.name);
                         });

// A run by any user but root takes no one's rights: nobody's run on a board
// that uid 4242 owns, and may write, is nobody's.
TEST(PlainUserRun, TakesNoOnesRights) {
    VANTELOS_POSIX_ONLY("runs the program as another user");
    AsAccount as(nobody);
    VANTELOS_SKIP_UNLESS_RUNNABLE(as);
    TempBoard board;
    board.writeUsers(userFileBytes(8));
    board.write("data/shortmsg.dat", noticeRecord(" #3   "));
    giveTo(board.root(), unlisted);
    fs::permissions(board.root(), fs::perms::all);
    fs::permissions(board.path("data"), fs::perms::all);
    const auto writable = static_cast<fs::perms>(0666);
    fs::permissions(board.path(usersName), writable);
    fs::permissions(board.path(messagesName), writable);

    const ProgramResult run = runProgram(board.root(), as.launch(programPath()));
    EXPECT_EQ(run.output, "3   \r\n");
    EXPECT_EQ(ownerOf(board.path(messagesName)), (Owned{unlisted.user, unlisted.group}));
    fs::remove(board.path(messagesName));
    EXPECT_EQ(runProgram(board.root(), as.launch(programPath())).output, "");
    EXPECT_EQ(ownerOf(board.path(messagesName)), (Owned{nobody.user, nobody.group}));
}

}  // namespace
}  // namespace vantelos::testing
