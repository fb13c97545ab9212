#include "e2e/KillChecks.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "pass/Forwarding.h"
#include "support/Board.h"

namespace vantelos::testing {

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
        // One batch of six notices, two of them to user 2.
        {"six notices to users 0, 2, 3, 2, 1 and 40",
         noticeRecord(" #0 at 01:00") + noticeRecord(" #2 at 01:10") +
             messageRecord(7, "record 3") + noticeRecord(" #3 at 01:20") +
             noticeRecord(" #2 at 01:30") + noticeRecord(" #1 at 01:40") +
             noticeRecord(" #40 at 01:50"),
         users},
    };
}

std::vector<std::string> linesOf(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string CleanRun::copy(std::size_t t) const {
    return messages.substr(copiesAt + t * recordWidth, recordWidth);
}

// The user number stands low byte first in bytes 161 and 162: 44 and 1 give 44 + 256 = 300. The
// casts keep a byte of 128 or more from turning negative where char is signed.
std::size_t CleanRun::userOf(std::size_t t) const {
    const std::string c = copy(t);
    return static_cast<unsigned char>(c[161]) | static_cast<unsigned char>(c[162]) << 8;
}

namespace {

// Records count from 1. One past the end comes back empty and a partial last one comes back short,
// so a cut file compares unequal instead of throwing.
std::string recordOf(const std::string& messages, std::size_t k) {
    const std::size_t at = (k - 1) * recordWidth;
    return at >= messages.size() ? std::string() : messages.substr(at, recordWidth);
}

// A user whose flag byte lies past the end of the file counts as flagged, since there is no byte
// to set; otherwise user 40 on a board of four users would be a lost flag at each kill.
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
        // A record that is no notice reads the same in both references, so any change to it is
        // reported; a notice may match either one, but no mixture of the two.
        if (now != recordOf(pristine, k) && now != recordOf(clean.messages, k)) {
            problems.push_back("record " + std::to_string(k) + " torn");
        }
    }
    std::size_t copies = 0;
    // The sizes are compared first because substr throws when the file has become shorter than its
    // whole records. An end left as it was keeps `copies` at 0.
    if (messages.size() != pristine.size() ||
        messages.substr(whole * recordWidth) != pristine.substr(whole * recordWidth)) {
        // The first test also keeps the unsigned subtraction from wrapping. With three whole
        // records and 50 stray bytes, copies start at 3 * recordWidth, so a file of 4 *
        // recordWidth holds one copy; a size between those two is a torn end.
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
        // Copies follow the order of `notices`, so notice t needs more than t copies: with one
        // copy in the file, notice 0 may be marked but notice 1 may not. A copy whose notice is
        // still unmarked is accepted, as it can only lead to a second copy.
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
// for the copies of some notices of one batch made twice. The run that was
// killed had made the copies of the first notices, up to some a, and
// marked those up to some p; the second run forwards the notices from p on,
// so their copies follow the first a: the notices from p to a have two.
std::vector<std::string> checkAfterSecondRun(const CleanRun& clean, const std::string& messages,
                                             const std::string& users) {
    std::vector<std::string> problems;
    const std::size_t notices = clean.notices.size();
    bool asClean = false;
    if (messages.size() >= clean.messages.size() &&
        (messages.size() - clean.messages.size()) % recordWidth == 0 &&
        messages.compare(0, clean.copiesAt, clean.messages, 0, clean.copiesAt) == 0) {
        const std::size_t twice = (messages.size() - clean.messages.size()) / recordWidth;
        for (std::size_t a = twice; a <= notices && !asClean && twice <= pass::noticesPerBatch;
             ++a) {
            std::string copies;
            for (std::size_t t = 0; t < a; ++t) copies += clean.copy(t);
            for (std::size_t t = a - twice; t < notices; ++t) copies += clean.copy(t);
            asClean = messages.substr(clean.copiesAt) == copies;
        }
    }
    if (!asClean) {
        problems.push_back("second run: short-message file of " + std::to_string(messages.size()) +
                           " bytes, not the clean run's " + std::to_string(clean.messages.size()) +
                           " (with the copies of at most one batch twice)");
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

}  // namespace

CleanRun cleanRun(const KillBoard& b) {
    TempBoard board;
    board.write("data/shortmsg.dat", b.messages);
    board.writeUsers(b.users);
    const ProgramResult result = runProgram(board.root());
    EXPECT_EQ(result.exitStatus, 0);
    CleanRun clean{board.messages(), board.users(), {}, 0};
    for (std::size_t k = 1; k <= b.messages.size() / recordWidth; ++k) {
        const std::string record = recordOf(b.messages, k);
        // A notice is addressed to user 1 and has the prefix from its second byte on. The prefix
        // test leaves out an ordinary message to user 1, such as record 1 of the first board.
        if (record[161] == 1 && record[162] == 0 &&
            record.substr(1, noticePrefix.size()) == noticePrefix) {
            clean.notices.push_back(k);
        }
    }
    // Counted back from the end, so a partial last record that the first copy overwrote needs no
    // special case. This relies on the run having added one copy for each notice listed.
    clean.copiesAt = clean.messages.size() - clean.notices.size() * recordWidth;
    return clean;
}

std::vector<std::string> checkKilledBoard(const KillBoard& b, const CleanRun& clean,
                                          const std::filesystem::path& root) {
    // These read the file anew at each call, because the second run changes both files between the
    // two checks.
    const auto messages = [&] { return readBytes(root / "data/shortmsg.dat"); };
    const auto users = [&] { return readBytes(root / "data/users.dat"); };
    // Must come before the second run, which may forward waiting notices and so hide the state
    // that the kill left.
    std::vector<std::string> problems = checkAfterKill(b.messages, clean, messages(), users());
    const ProgramResult again = runProgram(root);
    if (again.exitStatus != 0 || !again.errors.empty()) {
        problems.push_back("second run: exit status " + std::to_string(again.exitStatus) +
                           ", standard error \"" + again.errors + "\"");
    }
    for (std::string& problem : checkAfterSecondRun(clean, messages(), users())) {
        problems.push_back(std::move(problem));
    }
    return problems;
}

void KillSweep::sweep(const KillBoard& b, const std::vector<std::string>& calls,
                      const KillAt& killAt) {
    // Kill points that failed; among them, those that left a notice marked
    // without its copy, and those that left it marked and copied without
    // its flag (for good: a later run passes over it).
    std::size_t failed = 0;
    std::size_t lostNotice = 0;
    std::size_t lostFlag = 0;
    for (std::size_t n = 1; n <= calls.size(); ++n) {
        for (const char* when : {"before", "after"}) {
            const std::string point = std::string(when) + " " + calls[n - 1];
            SCOPED_TRACE(point);
            ++tried_;
            std::vector<std::string> problems;
            killAt(when, n, problems);
            // A fatal failure inside `killAt` returns from that function alone, so it has to be
            // looked for here. The board's failures so far are then not added to `failed_`, though
            // its points are already in `tried_`.
            if (::testing::Test::HasFatalFailure()) return;
            bool losesNotice = false;
            bool losesFlag = false;
            std::ostringstream all;
            for (const std::string& problem : problems) {
                all << "\n  " << problem;
                // These prefixes must match the wording in checkAfterKill. A point counts once per
                // kind however many notices it loses, and may count under both kinds.
                losesNotice = losesNotice || problem.starts_with("lost notice");
                losesFlag = losesFlag || problem.starts_with("lost flag");
            }
            failed += problems.empty() ? 0 : 1;
            lostNotice += losesNotice ? 1 : 0;
            lostFlag += losesFlag ? 1 : 0;
            EXPECT_TRUE(problems.empty()) << "kill " << point << ":" << all.str();
        }
    }
    failed_ += failed;
    std::cout << label_ << b.name << ": " << 2 * calls.size() << " kill points, " << failed
              << " failed (" << lostNotice << " lose a notice, " << lostFlag << " a flag)\n";
}

void KillSweep::report() const {
    std::cout << label_ << tried_ << " kill points tried, " << failed_ << " failed\n";
}

}  // namespace vantelos::testing
