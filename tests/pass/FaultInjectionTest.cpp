// Every file operation of a run, failed in turn. One clean run on a board
// records what the program does; then each operation n is failed with each
// kind of refusal on a fresh copy of the board, and the run must end exactly
// as the clean run had got to before n: the same echo lines, the same bytes
// in both files, then the one report line that names the failure.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failure/RunFailure.h"
#include "files/FailureCodes.h"
#include "pass/Driver.h"
#include "pass/Forwarding.h"
#include "report/FatalReport.h"
#include "support/Board.h"
#include "support/Fakes.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/RefusalName.h"

namespace vantelos {
namespace {

using platform::AccessMode;
using platform::Refusal;
using testing::FaultInjectingFileSystem;
using testing::FileOperation;
using testing::LoggedOperation;

constexpr std::string_view messagesName = "data/shortmsg.dat";
constexpr std::string_view usersName = "data/users.dat";
using testing::locationNotice;

using testing::fatalReport;

// Records, with every console write, how many file operations the run had
// made by then: that is what "echo lines printed before operation n" means.
class ClockedConsole final : public platform::Console {
public:
    explicit ClockedConsole(const FaultInjectingFileSystem& fileSystem) : fileSystem_(fileSystem) {}
    void writeOut(std::string_view bytes) override {
        capture.writeOut(bytes);
        writes.emplace_back(fileSystem_.operationCount(), std::string(bytes));
    }
    bool stdinIsTerminal() override { return capture.stdinIsTerminal(); }
    bool stdoutIsTerminal() override { return capture.stdoutIsTerminal(); }
    void awaitKeyPress() override { capture.awaitKeyPress(); }

    testing::CapturingConsole capture;
    std::vector<std::pair<std::size_t, std::string>> writes;

private:
    const FaultInjectingFileSystem& fileSystem_;
};

// Notes the operation count at each hold and release of the interrupt keys.
class ClockedSignals final : public platform::Signals {
public:
    explicit ClockedSignals(const FaultInjectingFileSystem& fileSystem) : fileSystem_(fileSystem) {}
    void ignoreBrokenPipeAndFileSize() override { recording.ignoreBrokenPipeAndFileSize(); }
    void holdInterrupts() override {
        recording.holdInterrupts();
        events.emplace_back(true, fileSystem_.operationCount());
    }
    void releaseInterrupts() override {
        recording.releaseInterrupts();
        events.emplace_back(false, fileSystem_.operationCount());
    }

    testing::RecordingSignals recording;
    std::vector<std::pair<bool, std::size_t>> events;  // hold?, operations done

private:
    const FaultInjectingFileSystem& fileSystem_;
};

struct Outcome {
    int exitStatus = -1;
    std::string output;
    std::vector<std::pair<std::size_t, std::string>> consoleWrites;
    std::vector<LoggedOperation> log;
    std::vector<std::pair<bool, std::size_t>> signalEvents;
    int signalDepth = 0;
    int keyWaits = 0;
    std::vector<std::pair<std::string, std::string>> files;
};

// The board: ordinary messages, a message to user 1 that is no notice,
// two notices to user 3, one to user 2 whose bit is set already, and one
// to user 42, whose flag byte lies past the end of the four-user file.
class FaultInjectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        originalMessages = testing::messageRecord(2, "Welcome back, see you at the meeting") +
                           testing::noticeRecord(" from 10.0.0.7 as user #3 at 02:14") +
                           testing::messageRecord(1, "Please reset my password") +
                           testing::noticeRecord(" #2 from 10.0.0.9") +
                           testing::noticeRecord(" #3 again") +
                           testing::noticeRecord(" #42 (no such user)") +
                           testing::messageRecord(3, "Your notice is waiting");
        originalUsers = testing::userFileBytes(4);
        originalUsers[testing::flagOffset(3)] = 0x21;
        originalUsers[testing::flagOffset(2)] = 0x04;
        restore();
        originalFiles = board.snapshot();
    }

    void restore() {
        board.write(messagesName, originalMessages);
        board.write(usersName, originalUsers);
    }

    Outcome run(const std::map<std::size_t, testing::Fault>& faults = {}) {
        restore();
        const auto host = platform::makeHostFileSystem(board.root().string());
        FaultInjectingFileSystem fileSystem(*host);
        for (const auto& [number, fault] : faults) fileSystem.failOperation(number, fault);
        ClockedConsole console(fileSystem);
        ClockedSignals signals(fileSystem);
        Outcome outcome;
        outcome.exitStatus = pass::runVantelos({fileSystem, console, signals});
        outcome.output = console.capture.output;
        outcome.consoleWrites = console.writes;
        outcome.log = fileSystem.log();
        outcome.signalEvents = signals.events;
        outcome.signalDepth = signals.recording.depth;
        outcome.keyWaits = console.capture.keyWaits;
        outcome.files = board.snapshot();
        return outcome;
    }

    // The short messages with record k as it stood before the run: where a
    // notice's copy fails, its record is put back.
    std::string withRecordAsRead(std::string messages, std::uint32_t k) const {
        const std::size_t at = (k - 1) * testing::recordWidth;
        messages.replace(at, testing::recordWidth,
                         originalMessages.substr(at, testing::recordWidth));
        return messages;
    }

    std::string recordOf(const std::string& messages, std::uint32_t k) const {
        return messages.substr((k - 1) * testing::recordWidth, testing::recordWidth);
    }

    std::string relative(const std::string& path) const {
        return std::filesystem::path(path).lexically_relative(board.root()).generic_string();
    }

    testing::TempBoard board;
    std::string originalMessages;
    std::string originalUsers;
    std::vector<std::pair<std::string, std::string>> originalFiles;
};

std::string describe(const LoggedOperation& op, const std::string& path) {
    std::string text = std::string(testing::operationName(op.operation)) + " " + path;
    switch (op.operation) {
        case FileOperation::open:
            text += op.mode == AccessMode::readOnly    ? " readOnly"
                    : op.mode == AccessMode::writeOnly ? " writeOnly"
                                                       : " readWrite";
            break;
        case FileOperation::readAt:
        case FileOperation::writeAt:
            text += " " + std::to_string(op.offset) + " " + std::to_string(op.size);
            break;
        case FileOperation::truncate: text += " " + std::to_string(op.offset); break;
        default: break;
    }
    return text;
}

void applyWrite(std::string& file, std::uint64_t offset, std::string_view bytes) {
    if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size(), '\0');
    file.replace(offset, bytes.size(), bytes);
}

// Every handle that an open handed out is closed exactly once.
void expectEveryHandleClosed(const std::vector<LoggedOperation>& log) {
    std::map<platform::FileHandle, int> open;
    for (const LoggedOperation& op : log) {
        if (op.operation == FileOperation::open && op.handle != platform::noFile) ++open[op.handle];
        if (op.operation == FileOperation::close) --open[op.handle];
    }
    for (const auto& [handle, balance] : open) {
        EXPECT_EQ(balance, 0) << "handle " << handle << " opened and closed unevenly";
    }
}

// What the clean run tells about each of its operations.
struct CleanRun {
    Outcome outcome;
    std::vector<std::string> paths;        // relative path of each operation
    std::vector<std::uint32_t> addresses;  // the record being worked on, 0 outside the pass

    // The bytes of a data file after the clean run's writes 1 .. before-1.
    std::string filesBefore(std::size_t before, std::string_view name, std::string original) const {
        for (std::size_t i = 0; i + 1 < before && i < outcome.log.size(); ++i) {
            const LoggedOperation& op = outcome.log[i];
            if (op.operation == FileOperation::writeAt && paths[i] == name) {
                applyWrite(original, op.offset, op.bytes);
            }
        }
        return original;
    }

    // The console output that the clean run had made before operation `before`.
    std::string echoBefore(std::size_t before) const {
        std::string echo;
        for (const auto& [done, bytes] : outcome.consoleWrites) {
            if (done < before) echo += bytes;
        }
        return echo;
    }
};

files::Operation familyOf(FileOperation operation) {
    switch (operation) {
        case FileOperation::open:
        case FileOperation::create: return files::Operation::open;
        case FileOperation::readAt:
        case FileOperation::writeAt:
        case FileOperation::flush: return files::Operation::transfer;
        case FileOperation::length:
        case FileOperation::truncate: return files::Operation::position;
        case FileOperation::close: return files::Operation::close;
    }
    return files::Operation::open;
}

// Refusals of access, after which an open tries narrower access instead of
// failing: the run then fails at the first transfer that the narrower
// access cannot make.
bool refusesAccess(Refusal kind) {
    return kind == Refusal::sharingConflict || kind == Refusal::writeProtected ||
           kind == Refusal::otherRefusal;
}

class ExhaustiveFaultTest : public FaultInjectionTest {
protected:
    CleanRun cleanRun() {
        CleanRun clean;
        clean.outcome = run();
        std::uint32_t current = 0;
        bool passing = false;
        for (const LoggedOperation& op : clean.outcome.log) {
            const std::string path = relative(op.path);
            clean.paths.push_back(path);
            if (op.operation == FileOperation::length) passing = true;
            if (op.operation == FileOperation::close && passing) {
                passing = false;
                current = 0;
            }
            if (passing && op.operation == FileOperation::readAt && path == messagesName) {
                current = static_cast<std::uint32_t>(op.offset / testing::recordWidth + 1);
            }
            clean.addresses.push_back(current);
        }
        return clean;
    }
};

TEST_F(ExhaustiveFaultTest, TheCleanRunForwardsEveryNoticeInTheseOperations) {
    const CleanRun clean = cleanRun();
    const Outcome& outcome = clean.outcome;
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.output, "3 at\r\n2 fr\r\n3 ag\r\n42 (\r\n");

    std::vector<std::string> trace;
    for (std::size_t i = 0; i < outcome.log.size(); ++i) {
        trace.push_back(describe(outcome.log[i], clean.paths[i]));
        EXPECT_EQ(outcome.log[i].refusal, Refusal::none) << trace.back();
    }
    // Offsets: records of 163 bytes; flag bytes of users 3, 2 and 42 at
    // 5073, 3506 and 66186. The record of user 42 lies past the end of the
    // file, so its flag is read as 0 and not written.
    const std::vector<std::string> expected = {
        "open data/users.dat readOnly",
        "close data/users.dat",
        "open data/shortmsg.dat readWrite",
        "open data/users.dat readWrite",
        "length data/shortmsg.dat",
        "readAt data/shortmsg.dat 0 163",
        "readAt data/shortmsg.dat 163 163",
        "writeAt data/shortmsg.dat 163 163",
        "writeAt data/shortmsg.dat 1141 163",
        "readAt data/users.dat 5073 1",
        "writeAt data/users.dat 5073 1",
        "readAt data/shortmsg.dat 326 163",
        "readAt data/shortmsg.dat 489 163",
        "writeAt data/shortmsg.dat 489 163",
        "writeAt data/shortmsg.dat 1304 163",
        "readAt data/users.dat 3506 1",
        "writeAt data/users.dat 3506 1",
        "readAt data/shortmsg.dat 652 163",
        "writeAt data/shortmsg.dat 652 163",
        "writeAt data/shortmsg.dat 1467 163",
        "readAt data/users.dat 5073 1",
        "writeAt data/users.dat 5073 1",
        "readAt data/shortmsg.dat 815 163",
        "writeAt data/shortmsg.dat 815 163",
        "writeAt data/shortmsg.dat 1630 163",
        "readAt data/users.dat 66186 1",
        "readAt data/shortmsg.dat 978 163",
        "close data/shortmsg.dat",
        "close data/users.dat",
    };
    EXPECT_EQ(trace, expected);

    // The files, built by hand rather than from the log.
    std::string messages = originalMessages;
    for (int k : {2, 4, 5, 6}) messages[(k - 1) * 163 + 1] = '!';
    const std::pair<int, int> copies[] = {{2, 3}, {4, 2}, {5, 3}, {6, 42}};  // record, user
    for (const auto& [k, user] : copies) {
        std::string copy = messages.substr((k - 1) * 163, 163);
        copy[161] = static_cast<char>(user);
        copy[162] = 0;
        messages += copy;
    }
    std::string users = originalUsers;
    users[testing::flagOffset(3)] = 0x25;
    EXPECT_EQ(board.messages(), messages);
    EXPECT_EQ(board.users(), users);
    EXPECT_EQ(clean.filesBefore(outcome.log.size() + 1, messagesName, originalMessages), messages);
    EXPECT_EQ(clean.filesBefore(outcome.log.size() + 1, usersName, originalUsers), users);
    expectEveryHandleClosed(outcome.log);
    EXPECT_EQ(outcome.signalDepth, 0);
}

TEST_F(ExhaustiveFaultTest, EveryOperationFailedWithEveryKindEndsAsTheCleanRunHadGot) {
    const CleanRun clean = cleanRun();
    const std::size_t operations = clean.outcome.log.size();
    ASSERT_GT(operations, 20u);
    const auto& log = clean.outcome.log;
    // The location check is the probe's open and its close.
    ASSERT_EQ(clean.paths[0], usersName);
    ASSERT_EQ(log[0].operation, FileOperation::open);
    ASSERT_EQ(log[1].operation, FileOperation::close);
    ASSERT_EQ(log[1].handle, log[0].handle);

    const Refusal kinds[] = {Refusal::diskFull, Refusal::ioError, Refusal::sharingConflict,
                             Refusal::writeProtected, Refusal::otherRefusal};
    const auto names = [](const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<std::string> result;
        for (const auto& file : files) result.push_back(file.first);
        return result;
    };
    int faultRuns = 0;
    int copiesRefused = 0;
    for (std::size_t n = 1; n <= operations; ++n) {
        const LoggedOperation& op = log[n - 1];
        for (const Refusal kind : kinds) {
            SCOPED_TRACE("operation " + std::to_string(n) + " (" +
                         describe(op, clean.paths[n - 1]) +
                         ") refused: " + std::string(testing::refusalName(kind)));
            const Outcome outcome = run({{n, testing::Fault{kind, {}}}});
            ++faultRuns;
            EXPECT_EQ(outcome.exitStatus, 0);
            EXPECT_EQ(outcome.signalDepth, 0);
            EXPECT_EQ(outcome.keyWaits, 0);
            expectEveryHandleClosed(outcome.log);
            EXPECT_EQ(names(outcome.files), names(originalFiles)) << "no file created or removed";

            if (n <= 2) {
                EXPECT_EQ(outcome.output, locationNotice);
                EXPECT_EQ(outcome.files, originalFiles);
                continue;
            }

            // Where the run must fail. A refused open of a data file for
            // update falls back to narrower access, which then fails at the
            // first read of that file.
            std::size_t failing = n;
            files::Operation family = familyOf(op.operation);
            if (op.operation == FileOperation::open && refusesAccess(kind)) {
                failing = 0;
                for (std::size_t i = n; i < operations; ++i) {
                    if (log[i].operation == FileOperation::readAt &&
                        clean.paths[i] == clean.paths[n - 1]) {
                        failing = i + 1;
                        break;
                    }
                }
                ASSERT_NE(failing, 0u);
                family = files::Operation::transfer;
            }
            const std::string expectedOutput =
                clean.echoBefore(failing) +
                fatalReport(report::failureMessage(files::failureCode(family, kind)),
                            testing::recordAddress(clean.addresses[failing - 1]));
            EXPECT_EQ(outcome.output, expectedOutput);
            EXPECT_EQ(outcome.output.find("VANTELOS.EXE must be"), std::string::npos);
            std::string messages = clean.filesBefore(failing, messagesName, originalMessages);
            // A refused copy puts its notice back; a refused write-back
            // stored nothing, so the notice is as it was anyway.
            const bool copyRefused = op.operation == FileOperation::writeAt &&
                                     clean.paths[n - 1] == messagesName &&
                                     op.offset >= originalMessages.size();
            if (copyRefused) {
                const std::uint32_t k = clean.addresses[n - 1];
                messages = withRecordAsRead(messages, k);
                EXPECT_EQ(recordOf(board.messages(), k), recordOf(originalMessages, k));
                ++copiesRefused;
            }
            EXPECT_EQ(board.messages(), messages);
            EXPECT_EQ(board.users(), clean.filesBefore(failing, usersName, originalUsers));
        }
    }
    EXPECT_EQ(copiesRefused, 4 * 5) << "every copy of the board refused with every kind";
    std::cout << "[ fault runs ] " << faultRuns << " refused operations, " << copiesRefused
              << " of them copies\n";
    ::testing::Test::RecordProperty("faultRuns", faultRuns);
}

TEST_F(ExhaustiveFaultTest, AWriteThatStoresOnlyPartLeavesNoTornRecordAndNoNoticeLost) {
    const CleanRun clean = cleanRun();
    const auto& log = clean.outcome.log;
    struct Stop {
        Refusal kind;
        const char* message;
    };
    // A write that stops part-way, with or without a reason given.
    const Stop stops[] = {{Refusal::diskFull, "Disk full"},
                          {Refusal::none, "Disk full"},
                          {Refusal::ioError, "Device I/O error"}};
    int faultRuns = 0;
    int appends = 0;
    int writeBacks = 0;
    for (std::size_t n = 1; n <= log.size(); ++n) {
        const LoggedOperation& op = log[n - 1];
        if (op.operation != FileOperation::writeAt) continue;
        const bool toMessages = clean.paths[n - 1] == messagesName;
        // A one-byte write that stores part stores nothing. A record write
        // may stop anywhere: before the mark, just after it, or one short.
        const std::vector<std::size_t> storedSizes =
            toMessages ? std::vector<std::size_t>{1, 2, 21, 100, 162} : std::vector<std::size_t>{0};
        for (const std::size_t stored : storedSizes) {
            for (const Stop& stop : stops) {
                SCOPED_TRACE("operation " + std::to_string(n) + " (" +
                             describe(op, clean.paths[n - 1]) + ") stores " +
                             std::to_string(stored) + ", then " +
                             std::string(testing::refusalName(stop.kind)));
                const Outcome outcome = run({{n, testing::Fault{stop.kind, stored}}});
                ++faultRuns;
                EXPECT_EQ(outcome.exitStatus, 0);
                EXPECT_EQ(outcome.signalDepth, 0);
                expectEveryHandleClosed(outcome.log);
                EXPECT_EQ(
                    outcome.output,
                    clean.echoBefore(n) +
                        fatalReport(stop.message, testing::recordAddress(clean.addresses[n - 1])));

                std::string messages = clean.filesBefore(n, messagesName, originalMessages);
                const std::string users = clean.filesBefore(n, usersName, originalUsers);
                const std::size_t lengthBefore = messages.size();
                const bool append = toMessages && op.offset >= lengthBefore;
                if (toMessages) {
                    // Past the end, the file is cut back to where it was;
                    // either way the notice is put back as it was read.
                    if (append) ++appends;
                    else ++writeBacks;
                    const std::uint32_t k = clean.addresses[n - 1];
                    messages = withRecordAsRead(messages, k);
                    EXPECT_EQ(recordOf(board.messages(), k), recordOf(originalMessages, k));
                }
                EXPECT_EQ(board.messages(), messages);
                EXPECT_EQ(board.users(), users);
                EXPECT_EQ(board.messages().size() % testing::recordWidth, 0u) << "a torn record";
                const auto later = outcome.log.begin() + static_cast<std::ptrdiff_t>(n);
                const bool cutBack =
                    std::any_of(later, outcome.log.end(), [&](const LoggedOperation& next) {
                        return next.operation == FileOperation::truncate &&
                               next.offset == lengthBefore;
                    });
                EXPECT_EQ(cutBack, append);
            }
        }
    }
    EXPECT_EQ(appends, 4 * 5 * 3) << "every append of the board was cut short";
    EXPECT_EQ(writeBacks, 4 * 5 * 3) << "every write-back of the board was cut short";
    std::cout << "[ fault runs ] " << faultRuns << " writes stopped part-way: " << appends
              << " copies, " << writeBacks << " write-backs\n";
    ::testing::Test::RecordProperty("faultRuns", faultRuns);
}

// A few rows worked out by hand, so that the exhaustive test is not only
// checked against the code's own table. Operation numbers are those of the
// clean run's trace above.
TEST_F(FaultInjectionTest, HandWorkedRows) {
    const std::string echo = "3 at\r\n2 fr\r\n3 ag\r\n42 (\r\n";
    struct Row {
        const char* name;
        std::map<std::size_t, testing::Fault> faults;
        std::string output;
    };
    const Row rows[] = {
        {"the probe's open", {{1, {Refusal::ioError, {}}}}, locationNotice},
        {"the probe's close", {{2, {Refusal::sharingConflict, {}}}}, locationNotice},
        {"the short-message open, a device error",
         {{3, {Refusal::ioError, {}}}},
         fatalReport("Device I/O error", "0000:0000")},
        {"the short-message open refused: write-only, then its first read",
         {{3, {Refusal::otherRefusal, {}}}},
         fatalReport("Path/File access error", "0000:0001")},
        {"the user file's open refused: write-only, then its first read",
         {{4, {Refusal::sharingConflict, {}}}},
         "3 at\r\n" + fatalReport("Permission denied", "0000:0002")},
        {"the length",
         {{5, {Refusal::diskFull, {}}}},
         fatalReport("Bad record number", "0000:0000")},
        {"the first append",
         {{9, {Refusal::diskFull, {}}}},
         "3 at\r\n" + fatalReport("Disk full", "0000:0002")},
        {"the flag write of user 2",
         {{17, {Refusal::writeProtected, {}}}},
         "3 at\r\n2 fr\r\n" + fatalReport("Permission denied", "0000:0004")},
        {"the write-back of record 6",
         {{24, {Refusal::otherRefusal, {}}}},
         "3 at\r\n2 fr\r\n3 ag\r\n" + fatalReport("Path/File access error", "0000:0006")},
        {"the flag read past the end",
         {{26, {Refusal::ioError, {}}}},
         echo + fatalReport("Device I/O error", "0000:0006")},
        {"the last record's read",
         {{27, {Refusal::sharingConflict, {}}}},
         echo + fatalReport("Permission denied", "0000:0007")},
        {"the closing of the short-message file",
         {{28, {Refusal::sharingConflict, {}}}},
         echo + fatalReport("Permission denied", "0000:0000")},
        {"the closing of the user file",
         {{29, {Refusal::diskFull, {}}}},
         echo + fatalReport("Path/File access error", "0000:0000")},
        // The report's own closing: each refused close adds a line with the
        // same address, and the other file is still closed.
        // Operation 10 puts the notice back after its copy failed.
        {"an append, then the report's close of the short-message file",
         {{9, {Refusal::diskFull, {}}}, {11, {Refusal::sharingConflict, {}}}},
         "3 at\r\n" + fatalReport("Disk full", "0000:0002") +
             fatalReport("Permission denied", "0000:0002")},
        {"an append, then both closes",
         {{9, {Refusal::diskFull, {}}},
          {11, {Refusal::otherRefusal, {}}},
          {12, {Refusal::ioError, {}}}},
         "3 at\r\n" + fatalReport("Disk full", "0000:0002") +
             fatalReport("Path/File access error", "0000:0002") +
             fatalReport("Device I/O error", "0000:0002")},
        {"an append, its restore, then both closes",
         {{9, {Refusal::diskFull, {}}},
          {10, {Refusal::ioError, {}}},
          {11, {Refusal::otherRefusal, {}}},
          {12, {Refusal::sharingConflict, {}}}},
         "3 at\r\n" + fatalReport("Disk full", "0000:0002") +
             fatalReport("Device I/O error", "0000:0002") +
             fatalReport("Path/File access error", "0000:0002") +
             fatalReport("Permission denied", "0000:0002")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = run(row.faults);
        EXPECT_EQ(outcome.output, row.output);
        EXPECT_EQ(outcome.exitStatus, 0);
        expectEveryHandleClosed(outcome.log);
    }
}

TEST_F(FaultInjectionTest, InterruptsAreHeldAroundEachNoticesWritesAndReleasedAfterAFailure) {
    const Outcome clean = run();
    // Which operations ran while the interrupt keys were held.
    std::vector<bool> held(clean.log.size() + 1, false);
    int depth = 0;
    std::size_t done = 0;
    auto advance = [&](std::size_t to) {
        for (; done < to; ++done) held[done + 1] = depth > 0;
    };
    int holds = 0;
    for (const auto& [hold, at] : clean.signalEvents) {
        advance(at);
        depth += hold ? 1 : -1;
        holds += hold ? 1 : 0;
        EXPECT_GE(depth, 0);
        EXPECT_LE(depth, 1);
    }
    advance(clean.log.size());
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(holds, 4) << "one hold per notice";
    for (const LoggedOperation& op : clean.log) {
        SCOPED_TRACE(describe(op, relative(op.path)));
        // Every write, and the flag read between them, is inside a hold;
        // the reads of the pass and everything else are outside.
        const bool insideANotice =
            op.operation == FileOperation::writeAt ||
            (op.operation == FileOperation::readAt && relative(op.path) == usersName);
        EXPECT_EQ(held[op.number], insideANotice);
    }
    // A notice that fails half-way still releases its hold.
    const Outcome failed = run({{9, {Refusal::diskFull, {}}}});
    EXPECT_EQ(failed.signalDepth, 0);
    ASSERT_EQ(failed.signalEvents.size(), 2u);
    EXPECT_EQ(failed.signalEvents[0], (std::pair<bool, std::size_t>{true, 7}));
    // The restore of the notice, operation 10, is inside the same hold.
    EXPECT_EQ(failed.signalEvents[1], (std::pair<bool, std::size_t>{false, 10}));
}

// The notice's own record is put back, and that write fails too: both
// failures are reported, the notice stays as the failed restore left it,
// and the files are still closed.
TEST_F(FaultInjectionTest, AFailingRestoreIsReportedAfterTheCopysFailure) {
    struct Row {
        const char* name;
        testing::Fault copy;
        testing::Fault restore;
        std::string output;
        bool restored;  // whether record 2 ends unmarked
    };
    const std::string copyFull = "3 at\r\n" + fatalReport("Disk full", "0000:0002");
    const Row rows[] = {
        {"refused",
         {Refusal::diskFull, {}},
         {Refusal::ioError, {}},
         copyFull + fatalReport("Device I/O error", "0000:0002"),
         false},
        {"stores nothing and says nothing",
         {Refusal::none, 0},
         {Refusal::none, 0},
         copyFull + fatalReport("Disk full", "0000:0002"),
         false},
        // The mark is text byte 1, record byte 2: a restore that stored two
        // bytes put the notice back all the same.
        {"stores the mark's byte, then stops",
         {Refusal::writeProtected, {}},
         {Refusal::diskFull, 2},
         "3 at\r\n" + fatalReport("Permission denied", "0000:0002") +
             fatalReport("Disk full", "0000:0002"),
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = run({{9, row.copy}, {10, row.restore}});
        EXPECT_EQ(outcome.output, row.output);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.signalDepth, 0);
        expectEveryHandleClosed(outcome.log);
        ASSERT_GE(outcome.log.size(), 10u);
        const LoggedOperation& restore = outcome.log[9];
        EXPECT_EQ(restore.operation, FileOperation::writeAt);
        EXPECT_EQ(restore.offset, 163u);
        EXPECT_EQ(restore.bytes, recordOf(originalMessages, 2)) << "the notice as it was read";

        std::string messages = originalMessages;
        if (!row.restored) messages[163 + 1] = '!';
        EXPECT_EQ(board.messages(), messages) << "no copy; the notice as the restore left it";
        EXPECT_EQ(board.users(), originalUsers);
    }
}

// A file system that stores part of a record and, asked for the rest,
// claims to have stored it: the first short count is final, so the run
// fails with 61 and puts the notice back instead of trusting the second
// answer.
TEST_F(FaultInjectionTest, AShortWriteIsFinalEvenWhereTheRestWouldBeClaimedStored) {
    testing::Fault lying{Refusal::none, 21};
    lying.claimsTheRest = true;
    const Outcome outcome = run({{9, lying}});
    EXPECT_EQ(outcome.output, "3 at\r\n" + fatalReport("Disk full", "0000:0002"));
    EXPECT_EQ(board.messages(), originalMessages) << "no copy, the notice put back, no torn record";
    EXPECT_EQ(board.users(), originalUsers);
    for (const LoggedOperation& op : outcome.log) {
        EXPECT_FALSE(op.operation == FileOperation::writeAt && op.offset == 1141 + 21)
            << "the rest of the record was sent in a second call";
    }
}

// The copy would cross the 2^31 - 1 bytes that the file may hold: nothing of
// it is written, and the notice is put back. Driven at record 2 directly, so
// that no 2 GiB file is needed.
TEST_F(FaultInjectionTest, ACopyPastTheLengthLimitPutsTheNoticeBack) {
    const auto host = platform::makeHostFileSystem(board.root().string());
    FaultInjectingFileSystem fileSystem(*host);
    testing::CapturingConsole console;
    testing::RecordingSignals signals;
    pass::Run run({fileSystem, console, signals});
    run.shortMessages.open();
    run.users.open();
    run.shortMessages.recordCount();
    // The last record that ends inside the limit is 13,174,746.
    run.nextFreeRecord = 13'174'747.0f;
    run.shortMessages.readRecord(2);
    int failure = 0;
    try {
        pass::forwardIfNotice(2, run);
    } catch (const RunFailure& caught) {
        failure = caught.code();
    }
    EXPECT_EQ(failure, code::diskFull);
    EXPECT_EQ(run.restoreFailure, 0);
    EXPECT_EQ(signals.depth, 0);
    pass::closeAllFiles(run);
    EXPECT_EQ(board.messages(), originalMessages);
    std::vector<std::uint64_t> written;
    for (const LoggedOperation& op : fileSystem.log()) {
        if (op.operation == FileOperation::writeAt) written.push_back(op.offset);
    }
    EXPECT_EQ(written, (std::vector<std::uint64_t>{163, 163}))
        << "the write-back and the restore only";
}

// Opening for update falls back from reading and writing to writing only,
// then to reading only. Injected refusals walk it down each step.
TEST(OpenFallbackTest, NarrowerAccessAfterRefusalsThenTheFirstImpossibleTransferFails) {
    const std::string ordinary = testing::messageRecord(5, "an ordinary message");
    const std::string notice = testing::noticeRecord(" #2 at 03:00");
    // The notice is last, so that every record is read before the first write.
    const std::string messages = ordinary + ordinary + ordinary + notice;
    const std::string users = testing::userFileBytes(3);

    struct Row {
        const char* name;
        std::string_view file;  // whose open for update is refused
        std::vector<Refusal> refusals;
        AccessMode endsOpen;
        std::string output;
        bool messagesWritten;
    };
    const Row rows[] = {
        {"short messages read-only",
         messagesName,
         {Refusal::otherRefusal, Refusal::otherRefusal},
         AccessMode::readOnly,
         fatalReport("Path/File access error", "0000:0004"),
         false},
        {"short messages on a write-protected medium",
         messagesName,
         {Refusal::writeProtected, Refusal::writeProtected},
         AccessMode::readOnly,
         fatalReport("Permission denied", "0000:0004"),
         false},
        {"short messages write-only",
         messagesName,
         {Refusal::sharingConflict},
         AccessMode::writeOnly,
         fatalReport("Permission denied", "0000:0001"),
         false},
        {"user file read-only",
         usersName,
         {Refusal::otherRefusal, Refusal::otherRefusal},
         AccessMode::readOnly,
         "2 at\r\n" + fatalReport("Path/File access error", "0000:0004"),
         true},
        {"user file on a write-protected medium",
         usersName,
         {Refusal::writeProtected, Refusal::writeProtected},
         AccessMode::readOnly,
         "2 at\r\n" + fatalReport("Permission denied", "0000:0004"),
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::TempBoard board;
        board.write(messagesName, messages);
        board.writeUsers(users);
        const auto host = platform::makeHostFileSystem(board.root().string());
        FaultInjectingFileSystem fileSystem(*host);
        // Operations 1 and 2 are the location check; 3 opens the short
        // messages and the next one opens the user file.
        const std::size_t first = row.file == messagesName ? 3 : 4;
        for (std::size_t i = 0; i < row.refusals.size(); ++i) {
            fileSystem.failOperation(first + i, {row.refusals[i], {}});
        }
        testing::CapturingConsole console;
        testing::RecordingSignals signals;
        EXPECT_EQ(pass::runVantelos({fileSystem, console, signals}), 0);
        EXPECT_EQ(console.output, row.output);
        EXPECT_EQ(signals.depth, 0);

        const auto& log = fileSystem.log();
        std::vector<AccessMode> modes;
        std::vector<std::uint64_t> recordsRead;
        for (const LoggedOperation& op : log) {
            // Past the location check's probe.
            if (op.operation == FileOperation::open && op.number > 2 &&
                std::filesystem::path(op.path) == board.path(row.file)) {
                modes.push_back(op.mode);
            }
            if (op.operation == FileOperation::readAt &&
                std::filesystem::path(op.path) == board.path(messagesName) &&
                op.refusal == Refusal::none) {
                recordsRead.push_back(op.offset / testing::recordWidth + 1);
            }
        }
        std::vector<AccessMode> expectedModes = {AccessMode::readWrite, AccessMode::writeOnly};
        if (row.endsOpen == AccessMode::readOnly) expectedModes.push_back(AccessMode::readOnly);
        EXPECT_EQ(modes, expectedModes);
        if (row.endsOpen == AccessMode::readOnly) {
            EXPECT_EQ(recordsRead, (std::vector<std::uint64_t>{1, 2, 3, 4})) << "every record read";
        }
        expectEveryHandleClosed(log);

        std::string expectedMessages = messages;
        if (row.messagesWritten) {
            std::string copy = notice;
            copy[1] = '!';
            expectedMessages.replace(3 * 163, 163, copy);
            copy[161] = 2;
            expectedMessages += copy;
        }
        EXPECT_EQ(board.messages(), expectedMessages);
        EXPECT_EQ(board.users(), users);
    }
}

}  // namespace
}  // namespace vantelos
