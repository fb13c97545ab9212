// A node of the board appends its messages to the short-message file while
// the program forwards notices there: one 163-byte write each, O_APPEND,
// every 2 ms. The program takes no lock; it checks the file's length before
// each copy and stops with 70 when another program changed it, and appends
// its copies, so that a message that comes in between lands before the copy
// instead of under it. Runs are repeated until every notice is forwarded:
// not one of the node's messages may be lost, and no notice either.
//
// With VANTELOS_E2E_WRITER_WITHOUT_APPEND=1 in the environment the preloaded
// shim refuses the append, so that the copies go as positioned writes, as on
// a host without the atomic append: the case then counts the messages lost
// instead of failing on them (bench/README.md).
//
// Under wine or qemu a run takes longer from its count to its first copy
// than the node's 2 ms: every run would stop before its first copy. The
// node writes every 20 ms there. Neither gives the program an append in
// one step: qemu-user 7.2 has no pwritev2, so the program writes its copies
// at the offset, as on a host without the append, and wine writes at the
// end of the file by taking its length and writing there, so that a Linux
// process's append can come in between (4 of 210 messages, once). There
// the case counts the messages lost, as without the append.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e/HostFaults.h"
#include "support/Board.h"

namespace vantelos::testing {
namespace {

constexpr int notices = 2000;
constexpr int users = 60;

std::string nodeMessage(int i) { return messageRecord(7, "node message " + std::to_string(i)); }

TEST(AnotherWriterTest, EveryMessageThatANodeAppendsDuringTheRunsSurvives) {
    const char* without = std::getenv("VANTELOS_E2E_WRITER_WITHOUT_APPEND");
    const bool refused = without != nullptr && std::string(without) == "1";
    const bool unprotected = refused || programsRunUnderEmulator() || programRunsUnderWine();
    if (refused) VANTELOS_POSIX_ONLY("preloads a shim into the program");

    TempBoard board;
    std::string messages;
    for (int i = 0; i < notices; ++i) {
        messages += noticeRecord(" #" + std::to_string(2 + i % 50) + " try " + std::to_string(i));
    }
    board.write("data/shortmsg.dat", messages);
    board.writeUsers(userFileBytes(users));
    const std::string path = board.path("data/shortmsg.dat").string();

    const bool emulated = programRunsUnderWine() || programsRunUnderEmulator();
    const auto pace = std::chrono::milliseconds(emulated ? 20 : 2);
    std::atomic<bool> stop{false};
    int appended = 0;
    std::thread node([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return;
        for (; !stop.load(); ++appended) {
            const std::string message = nodeMessage(appended);
            if (::write(fd, message.data(), message.size()) != static_cast<ssize_t>(message.size()))
                break;
            std::this_thread::sleep_for(pace);
        }
        ::close(fd);
    });

    // Each run stops at the first change it sees; the next one goes on.
    const ProgramLaunch launch =
        refused ? withHostFaults({{"VANTELOS_SHIM_NO_APPEND", "1"}}) : ProgramLaunch{};
    const std::string conflict = "Permission denied in line No line number";
    int runs = 0;
    int stopped = 0;
    bool finished = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(emulated ? 4 : 2);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        const ProgramResult result = runProgram(board.root(), launch);
        ++runs;
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.errors, "");
        const bool stoppedThere = result.output.find(conflict) != std::string::npos;
        stopped += stoppedThere ? 1 : 0;
        // Only a run that the node stopped may print a report.
        if (!stoppedThere && result.output.find(" in line No line number") != std::string::npos) {
            ADD_FAILURE() << "run " << runs << ": " << result.output;
            break;
        }
        finished = !stoppedThere;
    }
    stop = true;
    node.join();
    ASSERT_TRUE(finished) << runs << " runs did not forward every notice in time";

    // The file: the board's records, then copies and the node's messages,
    // each a whole record.
    const std::string after = board.messages();
    ASSERT_EQ(after.size() % recordWidth, 0u);
    std::map<std::string, int> found;
    std::map<int, int> copiesTo;  // copies per notice, by the text after the prefix
    for (std::size_t at = messages.size(); at < after.size(); at += recordWidth) {
        const std::string record = after.substr(at, recordWidth);
        if (record.compare(1, 13, "node message ") == 0) {
            ++found[record];
        } else if (record[1] == '!' &&
                   record.compare(2, noticePrefix.size() - 1, noticePrefix.substr(1)) == 0) {
            const std::size_t tryAt = record.find(" try ");
            ASSERT_NE(tryAt, std::string::npos) << "record " << at / recordWidth + 1;
            ++copiesTo[std::stoi(record.substr(tryAt + 5))];
        } else {
            ADD_FAILURE() << "record " << at / recordWidth + 1 << " is neither a copy nor a "
                          << "message of the node: " << hex(record.substr(0, 24));
        }
    }
    int lost = 0;
    for (int i = 0; i < appended; ++i) {
        const auto it = found.find(nodeMessage(i));
        if (it == found.end()) {
            ++lost;
        } else {
            EXPECT_EQ(it->second, 1) << "node message " << i;
        }
    }
    int duplicates = 0;
    for (int i = 0; i < notices; ++i) {
        EXPECT_EQ(after[static_cast<std::size_t>(i) * recordWidth + 1], '!') << "notice " << i;
        const int copies = copiesTo.count(i) == 0 ? 0 : copiesTo[i];
        EXPECT_GE(copies, 1) << "notice " << i << " has no copy";
        duplicates += copies > 1 ? copies - 1 : 0;
    }
    const std::string usersAfter = board.users();
    for (int user = 2; user < 52; ++user) {
        EXPECT_NE(usersAfter[flagOffset(static_cast<std::size_t>(user))] & 4, 0) << "user " << user;
    }
    std::cout << "[ writer   ] " << (unprotected ? "without the append: " : "") << appended
              << " messages appended during " << runs << " runs (" << stopped
              << " stopped by them), " << lost << " lost; " << duplicates << " second copies\n";
    if (!unprotected) {
        EXPECT_EQ(lost, 0) << "messages of the node overwritten";
    }
}

}  // namespace
}  // namespace vantelos::testing
