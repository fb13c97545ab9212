// The real program killed (SIGKILL) right before and right after each of its
// writes and flushes of a data file, on a few boards: a crash at any point
// may cost a second copy of one notice, never a notice or a flag. The shim
// (tests/shim) counts those calls and kills at the one chosen.

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/HostFaults.h"
#include "support/Board.h"

namespace vantelos::testing {
namespace {

struct KillBoard {
    const char* name;
    std::string messages;
    std::string users;
};

std::vector<KillBoard> killBoards() {
    // Four users: user 2's flag byte holds other bits, user 3's already has
    // the notice-waiting bit, and user 40's flag byte lies past the end.
    std::string users = userFileBytes(4);
    users.replace(flagOffset(2), 1, 1, '\x10');
    users.replace(flagOffset(3), 1, 1, '\x05');
    return {
        {"a message to user 1, notices to users 2, 3 and 40",
         messageRecord(1, "Please call me back") + noticeRecord(" #2 at 02:14") +
             messageRecord(5, "record 3") + noticeRecord(" #3 at 03:00") +
             noticeRecord(" #40 at 04:30"),
         users},
        // The first copy goes over the 50 bytes of the partial record.
        {"notices to users 1 and 2 and a partial last record",
         noticeRecord(" #1 at 05:00") + messageRecord(2, "record 2") +
             noticeRecord(" #2 at 06:00") + std::string(50, 'p'),
         users},
    };
}

std::vector<std::string> linesOf(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A board as a clean run leaves it, and where in it the copies stand.
struct CleanRun {
    std::string messages;
    std::string users;
    std::vector<std::size_t> notices;  // record numbers, in the order forwarded
    std::size_t copiesAt = 0;          // offset of the first copy

    std::string copy(std::size_t t) const {
        return messages.substr(copiesAt + t * recordWidth, recordWidth);
    }
    std::size_t userOf(std::size_t t) const {
        const std::string c = copy(t);
        return static_cast<unsigned char>(c[161]) | static_cast<unsigned char>(c[162]) << 8;
    }
};

std::string recordOf(const std::string& messages, std::size_t k) {
    const std::size_t at = (k - 1) * recordWidth;
    return at >= messages.size() ? std::string() : messages.substr(at, recordWidth);
}

bool flagSet(const std::string& users, std::size_t user) {
    const std::size_t at = flagOffset(user);
    return at >= users.size() || (users[at] & 4) != 0;
}

// What the board holds right after the kill, against the rules: every
// record of the board as it was or marked, the file's end as it was or
// after whole copies, and no notice marked without its copy or its flag.
std::vector<std::string> checkAfterKill(const std::string& pristine, const CleanRun& clean,
                                        const std::string& messages, const std::string& users) {
    std::vector<std::string> problems;
    const std::size_t whole = pristine.size() / recordWidth;
    for (std::size_t k = 1; k <= whole; ++k) {
        const std::string now = recordOf(messages, k);
        if (now != recordOf(pristine, k) && now != recordOf(clean.messages, k)) {
            problems.push_back("record " + std::to_string(k) + " torn");
        }
    }
    std::size_t copies = 0;
    if (messages.size() != pristine.size() ||
        messages.substr(whole * recordWidth) != pristine.substr(whole * recordWidth)) {
        const bool wholeCopies = messages.size() > clean.copiesAt &&
                                 (messages.size() - clean.copiesAt) % recordWidth == 0 &&
                                 messages.size() <= clean.messages.size();
        if (wholeCopies &&
            messages.substr(clean.copiesAt) ==
                clean.messages.substr(clean.copiesAt, messages.size() - clean.copiesAt)) {
            copies = (messages.size() - clean.copiesAt) / recordWidth;
        } else {
            problems.push_back("torn end: " + std::to_string(messages.size()) + " bytes");
        }
    }
    for (std::size_t t = 0; t < clean.notices.size(); ++t) {
        const std::size_t k = clean.notices[t];
        if (recordOf(messages, k) == recordOf(pristine, k)) continue;  // still waiting
        if (t >= copies) {
            problems.push_back("lost notice: record " + std::to_string(k) +
                               " marked without its copy");
        } else if (!flagSet(users, clean.userOf(t))) {
            problems.push_back("lost flag: record " + std::to_string(k) +
                               " marked and copied, user " + std::to_string(clean.userOf(t)) +
                               " not flagged");
        }
    }
    return problems;
}

// The board after a second run, against one clean run: the same bytes, but
// for at most one copy made twice, one right after the other.
std::vector<std::string> checkAfterSecondRun(const CleanRun& clean, const std::string& messages,
                                             const std::string& users) {
    std::vector<std::string> problems;
    bool asClean = messages == clean.messages;
    if (!asClean && messages.size() == clean.messages.size() + recordWidth) {
        for (std::size_t t = 1; t < clean.notices.size() + 1 && !asClean; ++t) {
            const std::size_t at = clean.copiesAt + t * recordWidth;
            asClean = messages.substr(at, recordWidth) ==
                          messages.substr(at - recordWidth, recordWidth) &&
                      messages.substr(0, at) + messages.substr(at + recordWidth) == clean.messages;
        }
    }
    if (!asClean) {
        problems.push_back("second run: short-message file of " + std::to_string(messages.size()) +
                           " bytes, not the clean run's " + std::to_string(clean.messages.size()) +
                           " (with at most one copy twice)");
    }
    for (std::size_t t = 0; t < clean.notices.size(); ++t) {
        if (!flagSet(users, clean.userOf(t))) {
            problems.push_back("second run: user " + std::to_string(clean.userOf(t)) +
                               " never flagged");
        }
    }
    if (users != clean.users && problems.empty())
        problems.push_back("second run: user file differs");
    return problems;
}

CleanRun cleanRun(const KillBoard& b) {
    TempBoard board;
    board.write("data/shortmsg.dat", b.messages);
    board.writeUsers(b.users);
    const ProgramResult result = runProgram(board.root());
    EXPECT_EQ(result.exitStatus, 0);
    CleanRun clean{board.messages(), board.users(), {}, 0};
    for (std::size_t k = 1; k <= b.messages.size() / recordWidth; ++k) {
        const std::string record = recordOf(b.messages, k);
        if (record[161] == 1 && record[162] == 0 &&
            record.substr(1, noticePrefix.size()) == noticePrefix) {
            clean.notices.push_back(k);
        }
    }
    clean.copiesAt = clean.messages.size() - clean.notices.size() * recordWidth;
    return clean;
}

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

        // Kill points that failed; among them, those that left a notice
        // marked without its copy, and those that left it marked and copied
        // without its flag (for good: a later run passes over it).
        std::size_t boardFailed = 0;
        std::size_t lostNotice = 0;
        std::size_t lostFlag = 0;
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

                std::vector<std::string> problems =
                    checkAfterKill(b.messages, clean, board.messages(), board.users());
                const ProgramResult again = runProgram(board.root());
                EXPECT_EQ(again.exitStatus, 0);
                EXPECT_EQ(again.errors, "");
                for (std::string& problem :
                     checkAfterSecondRun(clean, board.messages(), board.users())) {
                    problems.push_back(std::move(problem));
                }
                bool losesNotice = false;
                bool losesFlag = false;
                std::ostringstream all;
                for (const std::string& problem : problems) {
                    all << "\n  " << problem;
                    losesNotice = losesNotice || problem.starts_with("lost notice");
                    losesFlag = losesFlag || problem.starts_with("lost flag");
                }
                boardFailed += problems.empty() ? 0 : 1;
                lostNotice += losesNotice ? 1 : 0;
                lostFlag += losesFlag ? 1 : 0;
                EXPECT_TRUE(problems.empty()) << "kill " << point << ":" << all.str();
            }
        }
        failed += boardFailed;
        std::cout << "[ kill     ] " << b.name << ": " << 2 * calls.size() << " kill points, "
                  << boardFailed << " failed (" << lostNotice << " lose a notice, " << lostFlag
                  << " a flag)\n";
    }
    std::cout << "[ kill     ] " << tried << " kill points tried, " << failed << " failed\n";
}

}  // namespace
}  // namespace vantelos::testing
