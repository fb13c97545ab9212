// Every file operation of a run, failed in turn. One clean run on a board
// records what the program does; then each operation n is failed with each
// kind of refusal on a fresh copy of the board. A failure outside a notice
// leaves the files as the clean run had got them before n; a failure inside
// a notice leaves that notice waiting, as the notices before it had left
// the short messages, with only the flag that it may already have set.
// Then the undo steps of each failing run are failed too, and no notice may
// ever end marked without its copy and its flag.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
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
    void writeErr(std::string_view bytes) override { capture.writeErr(bytes); }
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
    void letFailingWritesReport() override { recording.letFailingWritesReport(); }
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
        notices = {{2, 3}, {4, 2}, {5, 3}, {6, 42}};
        restore();
        originalFiles = board.snapshot();
    }

    void restore() {
        board.write(messagesName, originalMessages);
        board.write(usersName, originalUsers);
    }

    // Runs the program on a fresh copy of the board with the faults; with
    // `refuseBlockReads`, every read of more than a record is refused too.
    Outcome run(const std::map<std::size_t, testing::Fault>& faults = {}) {
        restore();
        return runOnTheBoard(faults);
    }

    // A run on the board as it stands.
    Outcome runOnTheBoard(const std::map<std::size_t, testing::Fault>& faults = {}) {
        const auto host = platform::makeHostFileSystem(board.root().string());
        FaultInjectingFileSystem fileSystem(*host);
        if (refuseBlockReads)
            fileSystem.refuseReadsLongerThan(testing::recordWidth, Refusal::ioError);
        for (const auto& [number, fault] : faults) fileSystem.failOperation(number, fault);
        ClockedConsole console(fileSystem);
        ClockedSignals signals(fileSystem);
        Outcome outcome;
        outcome.exitStatus = pass::runVantelos({fileSystem, console, signals, nullptr, batchLimit});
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
    // The board's notices (record, user), in record order.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> notices;
    bool refuseBlockReads = false;
    std::size_t batchLimit = pass::noticesPerBatch;
};

// A read of the short messages that asks for more than one record: a block.
bool isBlockRead(const LoggedOperation& op, const std::string& path) {
    return op.operation == FileOperation::readAt && path == messagesName &&
           op.size > testing::recordWidth;
}

// Operation n of a log is a block read, or the length that a block read
// that came back short takes to see whether it met the end of the file:
// either refused, the pass only reads records alone, which is no failure of
// the run.
bool isPartOfABlockRead(const std::vector<LoggedOperation>& log,
                        const std::vector<std::string>& paths, std::size_t n) {
    if (isBlockRead(log[n - 1], paths[n - 1])) return true;
    return n >= 2 && log[n - 1].operation == FileOperation::length &&
           paths[n - 1] == messagesName && isBlockRead(log[n - 2], paths[n - 2]) &&
           log[n - 2].count < log[n - 2].size;
}

std::string describe(const LoggedOperation& op, const std::string& path) {
    std::string text =
        std::string(op.atEnd ? "append" : testing::operationName(op.operation)) + " " + path;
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
        case FileOperation::flush: break;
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

// One notice of the clean run, in record order, and the operations that
// forward it (numbers from 1).
struct CleanNotice {
    std::uint32_t record = 0;
    std::size_t batch = 0;    // which batch of the run, from 0
    std::size_t firstOp = 0;  // its copy and flag: the length that checks
    std::size_t lastOp = 0;   // the copy, through the flag's last call
    std::size_t copy = 0;     // the copy's write
    std::size_t flag = 0;     // the flag's write; 0 when none
    std::size_t mark = 0;     // the mark's write
    std::size_t read = 0;     // the read that brought its record
    std::string echo;         // the line that it printed
};

// One batch of the clean run: the operations inside its interrupt hold.
struct CleanBatch {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t firstNotice = 0;  // index into CleanRun::notices
    std::size_t notices = 0;
};

// What the clean run tells about each of its operations.
struct CleanRun {
    Outcome outcome;
    std::vector<std::string> paths;        // relative path of each operation
    std::vector<std::uint32_t> addresses;  // the record read, or 0 outside the pass
    std::vector<CleanNotice> notices;
    std::vector<CleanBatch> batches;
    // A notice with a bad user number, marked in a hold of its own.
    std::size_t badMark = 0;
    std::uint32_t badRecord = 0;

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

    // The batch whose hold operation n lies in, if any.
    const CleanBatch* batchOf(std::size_t n) const {
        for (const CleanBatch& batch : batches) {
            if (n >= batch.first && n <= batch.last) return &batch;
        }
        return nullptr;
    }

    // Applies clean write n to a file.
    void apply(std::string& file, std::size_t n) const {
        const LoggedOperation& op = outcome.log[n - 1];
        applyWrite(file, op.offset, op.bytes);
    }
};

// What a failure at operation n of the clean run must leave: the echo lines
// and both files, before the report.
struct Expected {
    std::string echo;
    std::string messages;
    std::string users;
    std::uint32_t address = 0;  // of the report
};

files::Operation familyOf(FileOperation operation) {
    switch (operation) {
        case FileOperation::open:
        case FileOperation::create: return files::Operation::open;
        case FileOperation::readAt:
        case FileOperation::writeAt:
        case FileOperation::flush: return files::Operation::transfer;
        case FileOperation::length:
        case FileOperation::truncate: return files::Operation::length;
        case FileOperation::close: return files::Operation::close;
    }
    return files::Operation::open;
}

// Refusals of access, after which an open tries narrower access instead of
// failing: the run then fails at the first transfer that the narrower
// access cannot make.
bool refusesAccess(Refusal kind) {
    return kind == Refusal::sharingConflict || kind == Refusal::writeProtected ||
           kind == Refusal::accessDenied;
}

constexpr std::string_view reportMiddle = " in line No line number in module VANTELOS at address ";

// How many report lines an output holds.
std::size_t reportLines(const std::string& output) {
    std::size_t lines = 0;
    for (std::size_t at = output.find(reportMiddle); at != std::string::npos;
         at = output.find(reportMiddle, at + 1)) {
        ++lines;
    }
    return lines;
}

// The output's first report line, and the lines before it.
std::string firstReportLine(const std::string& output) {
    const std::size_t at = output.find(reportMiddle);
    if (at == std::string::npos) return {};
    const std::size_t start = output.rfind("\r\n", at) + 2;
    return output.substr(start, output.find("\r\n", at) - start);
}

std::vector<std::string> linesBeforeTheReport(const std::string& output) {
    std::vector<std::string> lines;
    const std::size_t end = output.find("\r\n" + firstReportLine(output));
    for (std::size_t at = 0; at < end;) {
        const std::size_t next = output.find("\r\n", at);
        lines.push_back(output.substr(at, next - at));
        at = next + 2;
    }
    return lines;
}

// Whether every line of `some` is among `all`, in the same order.
bool aSubsequence(const std::vector<std::string>& some, const std::vector<std::string>& all) {
    std::size_t found = 0;
    for (const std::string& line : all) {
        if (found < some.size() && some[found] == line) ++found;
    }
    return found == some.size();
}

// How the pass reads the short messages: in blocks, or a record at a time,
// as it does once a block read was refused.
enum class Reading { blocks, recordsAlone };

// The sweeps run on both ways of reading, with batches of one notice (as
// each notice was forwarded on its own), two, and all four of the board.
struct Sweep {
    Reading reading;
    std::size_t batchLimit;
};

std::string sweepName(const ::testing::TestParamInfo<Sweep>& info) {
    return std::string(info.param.reading == Reading::blocks ? "blocks" : "recordsAlone") +
           "_batchesOf" + std::to_string(info.param.batchLimit);
}

// A refused block read is no failure: the run goes on reading records alone,
// so the clean run of that way is one whose every block read is refused.
class ExhaustiveFaultTest : public FaultInjectionTest, public ::testing::WithParamInterface<Sweep> {
protected:
    void SetUp() override {
        FaultInjectionTest::SetUp();
        refuseBlockReads = GetParam().reading == Reading::recordsAlone;
        batchLimit = GetParam().batchLimit;
    }

    // Whether operation n is part of a block read: refused, it only makes
    // the pass read records alone, which is no failure of the run.
    static bool noFailure(const CleanRun& clean, std::size_t n) {
        return isPartOfABlockRead(clean.outcome.log, clean.paths, n);
    }

    // The clean run, told apart: each hold is a batch; in it, each notice's
    // copy and flag, starting at the length that checks the copy, then the
    // flushes, then the marks in the order of the notices; the echoes come
    // once the hold is released.
    CleanRun cleanRun() {
        CleanRun clean;
        clean.outcome = run();
        const auto& log = clean.outcome.log;
        for (const LoggedOperation& op : log) clean.paths.push_back(relative(op.path));
        const auto& events = clean.outcome.signalEvents;
        for (std::size_t i = 0; i + 1 < events.size(); i += 2) {
            CleanBatch batch{events[i].second + 1, events[i + 1].second, clean.notices.size(), 0};
            if (log[batch.first - 1].operation == FileOperation::writeAt) {
                clean.badMark = batch.first;
                clean.badRecord = static_cast<std::uint32_t>(
                    log[batch.first - 1].offset / testing::recordWidth + 1);
                continue;
            }
            std::vector<std::size_t> marks;
            bool flushed = false;
            for (std::size_t n = batch.first; n <= batch.last; ++n) {
                const LoggedOperation& op = log[n - 1];
                const bool toMessages = clean.paths[n - 1] == messagesName;
                flushed = flushed || op.operation == FileOperation::flush;
                if (flushed) {
                    if (op.operation == FileOperation::writeAt) marks.push_back(n);
                    continue;
                }
                const bool afterACopy = n > batch.first &&
                                        log[n - 2].operation == FileOperation::writeAt &&
                                        clean.paths[n - 2] == messagesName;
                if (op.operation == FileOperation::length && toMessages && !afterACopy) {
                    CleanNotice notice;
                    notice.batch = clean.batches.size();
                    notice.firstOp = n;
                    clean.notices.push_back(notice);
                    ++batch.notices;
                }
                CleanNotice& notice = clean.notices.back();
                notice.lastOp = n;
                if (op.operation == FileOperation::writeAt)
                    (toMessages ? notice.copy : notice.flag) = n;
            }
            EXPECT_EQ(marks.size(), batch.notices) << "one mark per notice";
            std::size_t echoed = batch.firstNotice;
            for (const auto& [done, bytes] : clean.outcome.consoleWrites) {
                if (done == batch.last && echoed < clean.notices.size()) {
                    clean.notices[echoed++].echo = bytes;
                }
            }
            for (std::size_t t = 0; t < batch.notices && t < marks.size(); ++t) {
                CleanNotice& notice = clean.notices[batch.firstNotice + t];
                notice.mark = marks[t];
                notice.record =
                    static_cast<std::uint32_t>(log[marks[t] - 1].offset / testing::recordWidth + 1);
            }
            clean.batches.push_back(batch);
        }
        // Outside a batch, the pass is at the record that it last read, or
        // the first record of a block.
        std::uint32_t current = 0;
        bool passing = false;
        for (const LoggedOperation& op : log) {
            const std::string& path = clean.paths[op.number - 1];
            if (op.operation == FileOperation::length) passing = true;
            if (op.operation == FileOperation::close && passing) {
                passing = false;
                current = 0;
            }
            if (passing && op.operation == FileOperation::readAt && path == messagesName &&
                clean.batchOf(op.number) == nullptr) {
                current = static_cast<std::uint32_t>(op.offset / testing::recordWidth + 1);
                for (CleanNotice& notice : clean.notices) {
                    const std::uint64_t at = (notice.record - 1) * testing::recordWidth;
                    if (notice.read == 0 && at >= op.offset && at < op.offset + op.count) {
                        notice.read = op.number;
                    }
                }
            }
            clean.addresses.push_back(current);
        }
        return clean;
    }

    // What a failure at clean operation `failing` must leave, by the rule
    // for a batch: a failure in the copy and flag of notice j leaves the
    // notices before it forwarded, j waiting and echoed; a failed flush
    // leaves the whole batch waiting, each notice echoed; a failed mark of
    // notice j leaves the notices before it forwarded, j and those after it
    // waiting, unechoed. A failure outside a batch forwards the notices that
    // were read before it. The flags written stay set; so does the flag of
    // notice `flagStored`, whose write stored it before it failed.
    Expected expectedAt(const CleanRun& clean, std::size_t failing,
                        std::optional<std::size_t> flagStored = std::nullopt) const {
        std::size_t forwarded = 0;
        std::size_t echoed = 0;
        std::uint32_t address = clean.addresses[failing - 1];
        if (const CleanBatch* batch = clean.batchOf(failing)) {
            forwarded = batch->firstNotice;
            echoed = batch->firstNotice + batch->notices;
            address = clean.notices[batch->firstNotice].record;
            for (std::size_t t = batch->firstNotice; t < batch->firstNotice + batch->notices; ++t) {
                const CleanNotice& notice = clean.notices[t];
                if (failing >= notice.firstOp && failing <= notice.lastOp) {
                    forwarded = t;
                    echoed = t + 1;
                    address = notice.record;
                } else if (failing == notice.mark) {
                    forwarded = echoed = t;
                    address = notice.record;
                }
            }
        } else if (failing == clean.badMark) {
            forwarded = echoed = clean.notices.size();
            address = clean.badRecord;
        } else {
            for (const CleanNotice& notice : clean.notices) {
                if (notice.read < failing) forwarded = echoed = forwarded + 1;
            }
        }
        Expected expected;
        expected.address = address;
        expected.messages = originalMessages;
        expected.users = originalUsers;
        for (std::size_t t = 0; t < clean.notices.size(); ++t) {
            const CleanNotice& notice = clean.notices[t];
            if (t < forwarded) {
                clean.apply(expected.messages, notice.copy);
                clean.apply(expected.messages, notice.mark);
            }
            if (t < echoed) expected.echo += notice.echo;
            const bool flagged = t < forwarded || notice.flag < failing || flagStored == t;
            if (notice.flag != 0 && flagged) clean.apply(expected.users, notice.flag);
        }
        return expected;
    }

    // No notice is marked without its copy and no marked notice's user is
    // left without the flag; a notice that is not marked is as it was, and
    // with `allForwarded`, there is none such.
    void expectNoNoticeLost(const std::string& messages, const std::string& users,
                            bool allForwarded) const {
        for (const auto& [k, user] : notices) {
            SCOPED_TRACE("notice at record " + std::to_string(k));
            if (messages.size() < k * testing::recordWidth) continue;
            const std::string record = recordOf(messages, k);
            if (record[1] != '!') {
                EXPECT_FALSE(allForwarded) << "still waiting";
                EXPECT_EQ(record, recordOf(originalMessages, k)) << "waiting, as it was";
                continue;
            }
            std::string copy = record;
            copy[161] = static_cast<char>(user & 0xFF);
            copy[162] = static_cast<char>(user >> 8);
            bool copied = false;
            for (std::size_t at = originalMessages.size();
                 at + testing::recordWidth <= messages.size(); at += testing::recordWidth) {
                copied = copied || messages.compare(at, testing::recordWidth, copy) == 0;
            }
            EXPECT_TRUE(copied) << "marked without its copy: a lost notice";
            if (testing::flagOffset(user) < users.size()) {
                EXPECT_NE(users[testing::flagOffset(user)] & 4, 0) << "forwarded without its flag";
            }
        }
    }

    // As expectNoNoticeLost on the board, and no record is torn unless the
    // report says that an undo step was refused.
    void expectNothingLost(const Outcome& outcome) const {
        const std::string messages = board.messages();
        expectNoNoticeLost(messages, board.users(), false);
        if (messages.size() % testing::recordWidth != 0) {
            EXPECT_GE(reportLines(outcome.output), 2u) << "a torn record that no report line names";
        }
    }
};

TEST_P(ExhaustiveFaultTest, TheCleanRunStoresCopyAndFlagBeforeItMarksEachNotice) {
    const CleanRun clean = cleanRun();
    const Outcome& outcome = clean.outcome;
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.output, "3 at\r\n2 fr\r\n3 ag\r\n42 (\r\n");

    std::vector<std::string> trace;
    for (std::size_t i = 0; i < outcome.log.size(); ++i) {
        trace.push_back(describe(outcome.log[i], clean.paths[i]));
        EXPECT_EQ(outcome.log[i].refusal,
                  refuseBlockReads && isBlockRead(outcome.log[i], clean.paths[i]) ? Refusal::ioError
                                                                                  : Refusal::none)
            << trace.back();
    }
    // Offsets: records of 163 bytes; flag bytes of users 3, 2 and 42 at
    // 5073, 3506 and 66186. The record of user 42 lies past the end of the
    // file, so its flag is read as nothing and not written, and the user
    // file has nothing of that notice to flush. One block, of 402 records
    // (65526 bytes), holds the whole file, and the marks update it.
    using Trace = std::vector<std::string>;
    const auto add = [](Trace& to, const Trace& part) {
        to.insert(to.end(), part.begin(), part.end());
    };
    const Trace opening = {
        "open data/users.dat readOnly",     "close data/users.dat",
        "open data/shortmsg.dat readWrite", "open data/users.dat readWrite",
        "length data/shortmsg.dat",         "readAt data/shortmsg.dat 0 65526",
    };
    struct Notice {
        int record;
        int flag;  // the offset of the flag byte
    };
    const Notice laidOut[] = {{2, 5073}, {4, 3506}, {5, 5073}, {6, 66186}};
    const auto at = [](int record) { return std::to_string((record - 1) * 163); };
    // A batch: for each notice, the length that tells that no other
    // program wrote, its copy appended at the end of the file, the length
    // that tells that it went there, and its flag; then the flushes, then
    // the marks.
    int copies = 0;
    const auto batch = [&](const std::vector<Notice>& notices) {
        Trace trace;
        bool flagged = false;
        for (const Notice& notice : notices) {
            add(trace, {"length data/shortmsg.dat",
                        "append data/shortmsg.dat " + at(8 + copies++) + " 163",
                        "length data/shortmsg.dat",
                        "readAt data/users.dat " + std::to_string(notice.flag) + " 1"});
            // The flag read came back short: only the length tells that it
            // met the end of the file.
            add(trace, {notice.flag == 66186
                            ? "length data/users.dat"
                            : "writeAt data/users.dat " + std::to_string(notice.flag) + " 1"});
            flagged = flagged || notice.flag != 66186;
        }
        add(trace, {"flush data/shortmsg.dat"});
        if (flagged) add(trace, {"flush data/users.dat"});
        for (const Notice& notice : notices) {
            add(trace, {"writeAt data/shortmsg.dat " + at(notice.record) + " 163"});
        }
        return trace;
    };
    // The pass: in blocks, the one block, which comes back short as the
    // file ends inside it, so that only the length tells that it met the
    // end of the file; after the refused block read, a record at a time
    // from record 1 on. A batch is forwarded once it is full, and at the
    // end of the pass.
    const bool blocks = GetParam().reading == Reading::blocks;
    Trace expected = opening;
    if (blocks) add(expected, {"length data/shortmsg.dat"});
    std::vector<Notice> waiting;
    std::size_t next = 0;
    for (int record = 1; record <= 7; ++record) {
        if (!blocks) add(expected, {"readAt data/shortmsg.dat " + at(record) + " 163"});
        if (next < 4 && laidOut[next].record == record) waiting.push_back(laidOut[next++]);
        if (waiting.size() == batchLimit) {
            add(expected, batch(waiting));
            waiting.clear();
        }
    }
    if (!waiting.empty()) add(expected, batch(waiting));
    add(expected, {"close data/shortmsg.dat", "close data/users.dat"});
    EXPECT_EQ(trace, expected);
    ASSERT_EQ(clean.notices.size(), 4u);
    EXPECT_EQ(clean.batches.size(), (4 + batchLimit - 1) / batchLimit);
    for (std::size_t t = 0; t < 4; ++t) {
        EXPECT_EQ(clean.notices[t].record, static_cast<std::uint32_t>(laidOut[t].record));
        EXPECT_EQ(clean.notices[t].echo,
                  std::vector<std::string>({"3 at\r\n", "2 fr\r\n", "3 ag\r\n", "42 (\r\n"})[t]);
    }

    // The files, built by hand rather than from the log.
    std::string messages = originalMessages;
    for (const auto& [k, user] : notices) messages[(k - 1) * 163 + 1] = '!';
    for (const auto& [k, user] : notices) {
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

TEST_P(ExhaustiveFaultTest, EveryOperationFailedWithEveryKindLeavesTheFailingNoticeWaiting) {
    const CleanRun clean = cleanRun();
    const std::size_t operations = clean.outcome.log.size();
    ASSERT_GT(operations, 20u);
    const auto& log = clean.outcome.log;
    // The location check is the probe's open and its close.
    ASSERT_EQ(clean.paths[0], usersName);
    ASSERT_EQ(log[0].operation, FileOperation::open);
    ASSERT_EQ(log[1].operation, FileOperation::close);
    ASSERT_EQ(log[1].handle, log[0].handle);

    const Refusal kinds[] = {Refusal::diskFull,        Refusal::ioError,
                             Refusal::sharingConflict, Refusal::writeProtected,
                             Refusal::accessDenied,    Refusal::outOfMemory,
                             Refusal::otherRefusal};
    const auto names = [](const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<std::string> result;
        for (const auto& file : files) result.push_back(file.first);
        return result;
    };
    int faultRuns = 0;
    int insideNotices = 0;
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
            // The pass reads records alone from there on, and ends as the
            // clean run does.
            if (noFailure(clean, n)) {
                EXPECT_EQ(outcome.output, clean.outcome.output);
                EXPECT_EQ(outcome.files, clean.outcome.files);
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
            if (clean.batchOf(failing) != nullptr) ++insideNotices;
            const Expected expected = expectedAt(clean, failing);
            EXPECT_EQ(outcome.output,
                      expected.echo +
                          fatalReport(report::failureMessage(files::failureCode(family, kind)),
                                      testing::recordAddress(expected.address)));
            EXPECT_EQ(board.messages(), expected.messages);
            EXPECT_EQ(board.users(), expected.users);
            expectNothingLost(outcome);
        }
    }
    std::cout << "[ fault runs ] " << faultRuns << " refused operations, " << insideNotices
              << " of them inside a batch\n";
    ::testing::Test::RecordProperty("faultRuns", faultRuns);
}

TEST_P(ExhaustiveFaultTest, AWriteThatStoresOnlyPartLeavesNoTornRecordAndNoNoticeLost) {
    const CleanRun clean = cleanRun();
    const auto& log = clean.outcome.log;
    struct Stop {
        Refusal kind;
        bool reportsNothing;
    };
    // A write that stops part-way, with or without a reason given; and one
    // that stores all or part of its bytes, then reports none stored and a
    // refusal of each kind that may come after bytes went out. A refusal of
    // access or a sharing conflict comes before any byte moves, so it is
    // not among them.
    std::vector<Stop> stops = {
        {Refusal::diskFull, false}, {Refusal::none, false}, {Refusal::ioError, false}};
    for (const Refusal kind :
         {Refusal::diskFull, Refusal::ioError, Refusal::notReady, Refusal::mediaError,
          Refusal::deviceUnavailable, Refusal::deviceFault, Refusal::outOfMemory,
          Refusal::badPosition, Refusal::otherRefusal}) {
        stops.push_back({kind, true});
    }
    int faultRuns = 0;
    int copies = 0;
    int marks = 0;
    for (std::size_t n = 1; n <= log.size(); ++n) {
        const LoggedOperation& op = log[n - 1];
        if (op.operation != FileOperation::writeAt) continue;
        const bool toMessages = clean.paths[n - 1] == messagesName;
        for (const Stop& stop : stops) {
            // A write that reports a count stores at most one byte fewer
            // than asked: before the mark, just after it, or one short. One
            // that reports nothing may have stored every byte.
            std::vector<std::size_t> storedSizes =
                toMessages ? std::vector<std::size_t>{0, 1, 2, 21, 100, 162}
                           : std::vector<std::size_t>{0};
            if (stop.reportsNothing) storedSizes.push_back(op.size);
            for (const std::size_t stored : storedSizes) {
                SCOPED_TRACE("operation " + std::to_string(n) + " (" +
                             describe(op, clean.paths[n - 1]) + ") stores " +
                             std::to_string(stored) + ", then " +
                             std::string(testing::refusalName(stop.kind)) +
                             (stop.reportsNothing ? ", reporting none stored" : ""));
                testing::Fault fault{stop.kind, stored};
                fault.reportsNothing = stop.reportsNothing;
                const Outcome outcome = run({{n, fault}});
                ++faultRuns;
                EXPECT_EQ(outcome.exitStatus, 0);
                EXPECT_EQ(outcome.signalDepth, 0);
                expectEveryHandleClosed(outcome.log);
                // A flag byte that reached the file stays set.
                std::optional<std::size_t> flagStored;
                for (std::size_t t = 0; t < clean.notices.size(); ++t) {
                    if (clean.notices[t].flag == n && stored == op.size) flagStored = t;
                }
                const Expected expected = expectedAt(clean, n, flagStored);
                const int code = stop.kind == Refusal::none
                                     ? code::diskFull
                                     : files::failureCode(files::Operation::transfer, stop.kind);
                EXPECT_EQ(outcome.output,
                          expected.echo + fatalReport(report::failureMessage(code),
                                                      testing::recordAddress(expected.address)));
                EXPECT_EQ(board.messages(), expected.messages);
                EXPECT_EQ(board.users(), expected.users);
                expectNothingLost(outcome);
                for (const CleanNotice& notice : clean.notices) {
                    if (n == notice.copy) ++copies;
                    if (n == notice.mark) ++marks;
                }
            }
        }
    }
    // Every copy and every mark of the board's four notices, each stop at
    // each size.
    const int perWrite = 3 * 6 + 9 * 7;
    EXPECT_EQ(copies, 4 * perWrite) << "every copy of the board was cut short";
    EXPECT_EQ(marks, 4 * perWrite) << "every mark of the board was cut short";
    std::cout << "[ fault runs ] " << faultRuns << " writes stopped part-way: " << copies
              << " copies, " << marks << " marks\n";
    ::testing::Test::RecordProperty("faultRuns", faultRuns);
}

// The first failure, and then each operation that the failing run made after
// it (the undo and its cut-back, the restore, the closes), refused as well:
// whatever is refused, no notice ends marked without its copy and its flag,
// and a record is torn only where a report line says that an undo failed.
TEST_P(ExhaustiveFaultTest, EveryStepAfterAFailureRefusedTooLosesNoNotice) {
    const CleanRun clean = cleanRun();
    const auto& log = clean.outcome.log;
    int secondOrderRuns = 0;
    int undoSteps = 0;
    for (std::size_t n = 3; n <= log.size(); ++n) {
        const LoggedOperation& op = log[n - 1];
        if (noFailure(clean, n)) continue;
        std::vector<testing::Fault> firsts = {{Refusal::ioError, {}}};
        // Stored, then refused: all of the write, or part, reported as none.
        const auto storedThenRefused = [](std::size_t stored) {
            testing::Fault fault{Refusal::ioError, stored};
            fault.reportsNothing = true;
            return fault;
        };
        if (op.operation == FileOperation::writeAt && clean.paths[n - 1] == messagesName) {
            firsts.push_back({Refusal::diskFull, 100});
            firsts.push_back({Refusal::none, 1});
            firsts.push_back(storedThenRefused(21));
            firsts.push_back(storedThenRefused(op.size));
        } else if (op.operation == FileOperation::writeAt) {
            firsts.push_back(storedThenRefused(op.size));
        }
        for (const testing::Fault& first : firsts) {
            const Outcome failed = run({{n, first}});
            const std::size_t firstLines = reportLines(failed.output);
            std::vector<std::string> failedPaths;
            for (const LoggedOperation& op : failed.log) failedPaths.push_back(relative(op.path));
            for (std::size_t m = n + 1; m <= failed.log.size(); ++m) {
                const LoggedOperation& after = failed.log[m - 1];
                // Refused, it only makes the pass read records alone.
                if (isPartOfABlockRead(failed.log, failedPaths, m)) continue;
                SCOPED_TRACE("operation " + std::to_string(n) + " (" +
                             describe(op, clean.paths[n - 1]) + ") stores " +
                             std::to_string(first.storedBytes.value_or(0)) + ", then " +
                             std::string(testing::refusalName(first.kind)) +
                             (first.reportsNothing ? " reporting none stored" : "") +
                             "; operation " + std::to_string(m) + " (" +
                             describe(after, relative(after.path)) + ") refused too");
                const Outcome outcome =
                    run({{n, first}, {m, testing::Fault{Refusal::ioError, {}}}});
                ++secondOrderRuns;
                if (after.operation != FileOperation::close) ++undoSteps;
                EXPECT_EQ(outcome.exitStatus, 0);
                EXPECT_EQ(outcome.signalDepth, 0);
                expectEveryHandleClosed(outcome.log);
                // The first failure stays the first report line; the refused
                // step adds one of its own. A refused mark of a notice
                // before the failure leaves that notice and those after it
                // unechoed.
                EXPECT_EQ(firstReportLine(outcome.output), firstReportLine(failed.output));
                EXPECT_TRUE(aSubsequence(linesBeforeTheReport(outcome.output),
                                         linesBeforeTheReport(failed.output)))
                    << outcome.output << "\nagainst\n"
                    << failed.output;
                EXPECT_EQ(reportLines(outcome.output), firstLines + 1);
                expectNothingLost(outcome);
            }
        }
    }
    EXPECT_GT(undoSteps, 0);
    std::cout << "[ fault runs ] " << secondOrderRuns << " runs with a second refusal, "
              << undoSteps << " of them of an undo step\n";
    ::testing::Test::RecordProperty("secondOrderRuns", secondOrderRuns);
}

// Power cuts, in the crash model of "All File Systems Are Not Created Equal"
// (OSDI 2014): a cut at any point of a run keeps every call on a data file
// that a flush of that file had put on stable storage, and any subset of the
// later calls, each whole or not at all, in their order. From the fake seam's
// log, every state (short messages, users) that such a cut can leave, each
// with the cut that made it.
using BoardState = std::pair<std::string, std::string>;

std::map<BoardState, std::string> powerCutStates(const std::vector<LoggedOperation>& log,
                                                 const std::vector<std::string>& paths,
                                                 const BoardState& before) {
    struct Change {
        std::size_t number;
        bool cut;  // a truncate to `offset`, else a write of `bytes` there
        std::uint64_t offset;
        std::string bytes;
    };
    const auto apply = [](std::string& file, const Change& change) {
        if (change.cut) {
            file.resize(change.offset, '\0');
        } else {
            applyWrite(file, change.offset, change.bytes);
        }
    };
    std::string flushed[2] = {before.first, before.second};
    std::vector<Change> pending[2];
    std::map<BoardState, std::string> states;
    const auto addStates = [&](std::size_t done) {
        std::map<std::string, std::string> candidates[2];
        for (std::size_t f = 0; f < 2; ++f) {
            EXPECT_LE(pending[f].size(), 12u) << "too many calls between flushes";
            for (std::size_t subset = 0; subset < (std::size_t{1} << pending[f].size()); ++subset) {
                std::string file = flushed[f];
                std::string kept;
                for (std::size_t i = 0; i < pending[f].size(); ++i) {
                    if ((subset >> i & 1u) == 0) continue;
                    apply(file, pending[f][i]);
                    kept += " " + std::to_string(pending[f][i].number);
                }
                candidates[f].emplace(file, kept.empty() ? " none" : kept);
            }
        }
        for (const auto& [messages, messagesKept] : candidates[0]) {
            for (const auto& [users, usersKept] : candidates[1]) {
                states.emplace(BoardState{messages, users},
                               "a power cut after operation " + std::to_string(done) +
                                   ", keeping of the unflushed calls:" + messagesKept + " /" +
                                   usersKept);
            }
        }
    };
    addStates(0);
    for (std::size_t i = 0; i < log.size(); ++i) {
        const LoggedOperation& op = log[i];
        std::size_t f = 2;
        if (paths[i] == messagesName) f = 0;
        if (paths[i] == usersName) f = 1;
        if (f == 2) continue;
        if (op.operation == FileOperation::flush && op.refusal == Refusal::none) {
            for (const Change& change : pending[f]) apply(flushed[f], change);
            pending[f].clear();
            continue;
        }
        if (op.operation == FileOperation::writeAt && op.stored > 0) {
            pending[f].push_back({op.number, false, op.offset, op.bytes.substr(0, op.stored)});
        } else if (op.operation == FileOperation::truncate && op.refusal == Refusal::none &&
                   !op.injected) {
            pending[f].push_back({op.number, true, op.offset, {}});
        } else {
            continue;
        }
        addStates(op.number);
    }
    return states;
}

// A notice of a board, for the power-cut model: its record as read, the
// copy that forwarding it writes, and its user's flag byte, where the user
// file holds one.
struct BoardNotice {
    std::uint32_t record = 0;
    std::string asRead;
    std::string copy;
    std::optional<std::uint64_t> flagAt;
};

std::vector<BoardNotice> boardNotices(
    const std::string& messages, const std::string& users,
    const std::vector<std::pair<std::uint32_t, std::uint16_t>>& notices) {
    std::vector<BoardNotice> result;
    for (const auto& [k, user] : notices) {
        BoardNotice notice;
        notice.record = k;
        notice.asRead = messages.substr((k - 1) * testing::recordWidth, testing::recordWidth);
        notice.copy = notice.asRead;
        notice.copy[1] = '!';
        notice.copy[161] = static_cast<char>(user & 0xFF);
        notice.copy[162] = static_cast<char>(user >> 8);
        if (testing::flagOffset(user) < users.size()) notice.flagAt = testing::flagOffset(user);
        result.push_back(notice);
    }
    return result;
}

// What a state leaves of one notice: its record as read, marked or neither,
// whether one of the records that the run wrote its copy to holds the copy,
// and whether its user is flagged (a user past the end of the file counts).
struct NoticeCut {
    enum class Record { asRead, marked, torn };
    Record record = Record::asRead;
    bool copied = false;
    bool flagged = false;
    friend auto operator<=>(const NoticeCut&, const NoticeCut&) = default;
};

void PrintTo(const NoticeCut& cut, std::ostream* out) {
    *out << (cut.record == NoticeCut::Record::asRead   ? "as read"
             : cut.record == NoticeCut::Record::marked ? "marked"
                                                       : "torn")
         << (cut.copied ? ", copied" : "") << (cut.flagged ? ", flagged" : "");
}

// Where a run wrote each notice's copy: every write of its bytes.
std::vector<std::vector<std::uint64_t>> copyOffsets(const std::vector<LoggedOperation>& log,
                                                    const std::vector<std::string>& paths,
                                                    const std::vector<BoardNotice>& notices) {
    std::vector<std::vector<std::uint64_t>> offsets(notices.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].operation != FileOperation::writeAt || paths[i] != messagesName) continue;
        for (std::size_t t = 0; t < notices.size(); ++t) {
            if (log[i].bytes == notices[t].copy && std::find(offsets[t].begin(), offsets[t].end(),
                                                             log[i].offset) == offsets[t].end()) {
                offsets[t].push_back(log[i].offset);
            }
        }
    }
    return offsets;
}

// `bytes(file, offset, size)` gives a state's bytes there, zeros past its end.
template <typename Bytes>
NoticeCut cutOf(const BoardNotice& notice, const std::vector<std::uint64_t>& copies, Bytes bytes) {
    NoticeCut cut;
    const std::string record =
        bytes(0, (notice.record - 1) * testing::recordWidth, testing::recordWidth);
    std::string marked = notice.asRead;
    marked[1] = '!';
    cut.record = record == notice.asRead ? NoticeCut::Record::asRead
                 : record == marked      ? NoticeCut::Record::marked
                                         : NoticeCut::Record::torn;
    for (const std::uint64_t at : copies) {
        cut.copied = cut.copied || bytes(0, at, testing::recordWidth) == notice.copy;
    }
    cut.flagged = !notice.flagAt || (bytes(1, *notice.flagAt, 1)[0] & 4) != 0;
    return cut;
}

std::string bytesOfState(const std::string& file, std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    if (offset < file.size())
        file.copy(bytes.data(), std::min<std::uint64_t>(size, file.size() - offset), offset);
    return bytes;
}

// The reduced power-cut model, which a batch of 128 notices needs: the full
// one enumerates every subset of the calls after the last flush, hundreds
// of them. What a state leaves of a notice depends only on the calls that
// reach its own bytes: its record, the records that its copy was written
// to, its user's flag byte, and any cut-back below the end of those, since
// it reaches every byte past its length. Every other call writes other
// bytes: it commutes with these, and keeping it or not changes nothing of
// the notice. So a state of the full model (the flushed calls and any
// subset of the later ones, in their order) leaves each notice as the same
// subset of the calls on its own bytes does, and each subset of those is
// what some state of the full model keeps of them (that subset, and no other
// later call). Enumerating, for each notice, the subsets of its own calls
// after the last flush, right after each of its calls and flushes, gives
// exactly the NoticeCuts of the full model; the small boards check that
// against it. A missing byte reads as a zero one in both.
//
// The duplicates of one state (notices waiting with a copy there) are
// bounded by the notices that can each be a duplicate at that point: the
// second result is, for each point of the run, those notices.
struct ReducedModel {
    std::vector<std::set<NoticeCut>> cuts;
    std::vector<std::vector<std::size_t>> duplicatesAt;  // at each call of the run, who may be one
};

ReducedModel reducedPowerCuts(const std::vector<LoggedOperation>& log,
                              const std::vector<std::string>& paths, const BoardState& before,
                              const std::vector<BoardNotice>& notices) {
    struct Change {
        std::size_t file;
        bool cut;
        std::uint64_t offset;
        std::string bytes;
    };
    const std::vector<std::vector<std::uint64_t>> copies = copyOffsets(log, paths, notices);
    // The byte ranges of each notice, by file.
    struct Range {
        std::size_t file;
        std::uint64_t offset;
        std::size_t size;
    };
    std::vector<std::vector<Range>> ranges(notices.size());
    for (std::size_t t = 0; t < notices.size(); ++t) {
        ranges[t].push_back(
            {0, (notices[t].record - 1) * testing::recordWidth, testing::recordWidth});
        for (const std::uint64_t at : copies[t]) ranges[t].push_back({0, at, testing::recordWidth});
        if (notices[t].flagAt) ranges[t].push_back({1, *notices[t].flagAt, 1});
    }
    const auto reaches = [&](const Change& change, std::size_t t) {
        for (const Range& range : ranges[t]) {
            if (range.file != change.file) continue;
            if (change.cut ? change.offset < range.offset + range.size
                           : change.offset < range.offset + range.size &&
                                 range.offset < change.offset + change.bytes.size()) {
                return true;
            }
        }
        return false;
    };
    std::string flushed[2] = {before.first, before.second};
    std::vector<Change> pending[2];
    ReducedModel model;
    model.cuts.resize(notices.size());
    std::vector<bool> duplicate(notices.size(), false);
    // Every subset of the notice's own calls after the last flush.
    const auto enumerate = [&](std::size_t t) {
        std::vector<const Change*> own;
        for (const std::size_t f : {0, 1}) {
            for (const Change& change : pending[f]) {
                if (reaches(change, t)) own.push_back(&change);
            }
        }
        EXPECT_LE(own.size(), 12u) << "notice " << t << ": too many calls between flushes";
        duplicate[t] = false;
        for (std::size_t subset = 0; subset < (std::size_t{1} << own.size()); ++subset) {
            // Each range as the flushed file holds it, then the calls kept.
            std::vector<std::string> contents;
            for (const Range& range : ranges[t]) {
                contents.push_back(bytesOfState(flushed[range.file], range.offset, range.size));
            }
            for (std::size_t i = 0; i < own.size(); ++i) {
                if ((subset >> i & 1u) == 0) continue;
                const Change& change = *own[i];
                for (std::size_t r = 0; r < ranges[t].size(); ++r) {
                    const Range& range = ranges[t][r];
                    if (range.file != change.file) continue;
                    for (std::size_t b = 0; b < range.size; ++b) {
                        const std::uint64_t at = range.offset + b;
                        if (change.cut && at >= change.offset) contents[r][b] = '\0';
                        if (!change.cut && at >= change.offset &&
                            at < change.offset + change.bytes.size()) {
                            contents[r][b] = change.bytes[at - change.offset];
                        }
                    }
                }
            }
            const NoticeCut cut = cutOf(
                notices[t], copies[t], [&](std::size_t file, std::uint64_t offset, std::size_t) {
                    for (std::size_t r = 0; r < ranges[t].size(); ++r) {
                        if (ranges[t][r].file == file && ranges[t][r].offset == offset) {
                            return contents[r];
                        }
                    }
                    return std::string();
                });
            model.cuts[t].insert(cut);
            duplicate[t] = duplicate[t] || (cut.record == NoticeCut::Record::asRead && cut.copied);
        }
    };
    for (std::size_t t = 0; t < notices.size(); ++t) enumerate(t);
    for (std::size_t i = 0; i < log.size(); ++i) {
        const LoggedOperation& op = log[i];
        std::size_t f = 2;
        if (paths[i] == messagesName) f = 0;
        if (paths[i] == usersName) f = 1;
        std::vector<std::size_t> touched;
        bool added = false;
        if (f < 2 && op.operation == FileOperation::flush && op.refusal == Refusal::none) {
            for (const Change& change : pending[f]) {
                for (std::size_t t = 0; t < notices.size(); ++t) {
                    if (reaches(change, t)) touched.push_back(t);
                }
                if (change.cut) {
                    flushed[f].resize(change.offset, '\0');
                } else {
                    applyWrite(flushed[f], change.offset, change.bytes);
                }
            }
            pending[f].clear();
        } else if (f < 2 && op.operation == FileOperation::writeAt && op.stored > 0) {
            pending[f].push_back({f, false, op.offset, op.bytes.substr(0, op.stored)});
            added = true;
        } else if (f < 2 && op.operation == FileOperation::truncate &&
                   op.refusal == Refusal::none && !op.injected) {
            pending[f].push_back({f, true, op.offset, {}});
            added = true;
        }
        if (added) {
            for (std::size_t t = 0; t < notices.size(); ++t) {
                if (reaches(pending[f].back(), t)) touched.push_back(t);
            }
        }
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (const std::size_t t : touched) enumerate(t);
        std::vector<std::size_t> now;
        for (std::size_t t = 0; t < notices.size(); ++t) {
            if (duplicate[t]) now.push_back(t);
        }
        model.duplicatesAt.push_back(now);
    }
    return model;
}

// The NoticeCuts of the full model's states.
std::vector<std::set<NoticeCut>> fullPowerCuts(const std::map<BoardState, std::string>& states,
                                               const std::vector<LoggedOperation>& log,
                                               const std::vector<std::string>& paths,
                                               const std::vector<BoardNotice>& notices) {
    const std::vector<std::vector<std::uint64_t>> copies = copyOffsets(log, paths, notices);
    std::vector<std::set<NoticeCut>> cuts(notices.size());
    for (const auto& entry : states) {
        // Named, not bound: clang 14 cannot capture a structured binding.
        const BoardState& state = entry.first;
        for (std::size_t t = 0; t < notices.size(); ++t) {
            cuts[t].insert(cutOf(notices[t], copies[t],
                                 [&](std::size_t file, std::uint64_t offset, std::size_t size) {
                                     return bytesOfState(file == 0 ? state.first : state.second,
                                                         offset, size);
                                 }));
        }
    }
    return cuts;
}

// No state leaves a notice torn, or marked without its copy or its flag;
// and the notices that a state can leave waiting with their copy there, to
// be forwarded a second time, lie in at most two batches, one after the
// other: the batch being forwarded, and the one before it, whose marks are
// on stable storage only once this batch's copies are flushed.
void expectNoCutLosesANotice(const ReducedModel& model, std::size_t batchLimit) {
    for (std::size_t t = 0; t < model.cuts.size(); ++t) {
        SCOPED_TRACE("notice " + std::to_string(t));
        for (const NoticeCut& cut : model.cuts[t]) {
            EXPECT_NE(cut.record, NoticeCut::Record::torn);
            if (cut.record == NoticeCut::Record::marked) {
                EXPECT_TRUE(cut.copied) << "marked without its copy: a lost notice";
                EXPECT_TRUE(cut.flagged) << "forwarded without its flag";
            }
        }
    }
    for (std::size_t i = 0; i < model.duplicatesAt.size(); ++i) {
        const std::vector<std::size_t>& twice = model.duplicatesAt[i];
        if (twice.empty()) continue;
        EXPECT_LE(twice.back() / batchLimit, twice.front() / batchLimit + 1)
            << "after call " << i + 1 << ", notices " << twice.front() << " to " << twice.back()
            << " may be forwarded a second time";
    }
}

class PowerCutTest : public ExhaustiveFaultTest {
protected:
    // Every power-cut state of a run, not checked before, is run again
    // without faults: then every notice must be forwarded, each marked with
    // its copy and its user flagged. Returns the number of states checked.
    //
    // The reduced model, which the batch of 128 needs, must give exactly
    // what the full one gives of each notice here.
    std::size_t expectNoPowerCutLosesANotice(const Outcome& outcome) {
        std::vector<std::string> paths;
        for (const LoggedOperation& op : outcome.log) paths.push_back(relative(op.path));
        const BoardState before{originalMessages, originalUsers};
        const auto cuts = powerCutStates(outcome.log, paths, before);
        const std::vector<BoardNotice> forwarded =
            boardNotices(originalMessages, originalUsers, notices);
        const ReducedModel reduced = reducedPowerCuts(outcome.log, paths, before, forwarded);
        EXPECT_EQ(reduced.cuts, fullPowerCuts(cuts, outcome.log, paths, forwarded))
            << "the reduced model against the full one";
        expectNoCutLosesANotice(reduced, batchLimit);
        const auto copies = copyOffsets(outcome.log, paths, forwarded);
        std::size_t states = 0;
        for (const auto& [kept, cut] : cuts) {
            const BoardState& state = kept;  // captured below, which a binding cannot be
            if (!checked_.insert(state).second) continue;
            ++states;
            SCOPED_TRACE(cut);
            // The notices that this state would have forwarded a second
            // time lie in two batches at most, one after the other.
            std::vector<std::size_t> twice;
            for (std::size_t t = 0; t < forwarded.size(); ++t) {
                const NoticeCut left = cutOf(
                    forwarded[t], copies[t],
                    [&](std::size_t file, std::uint64_t offset, std::size_t size) {
                        return bytesOfState(file == 0 ? state.first : state.second, offset, size);
                    });
                if (left.record == NoticeCut::Record::asRead && left.copied) twice.push_back(t);
            }
            if (!twice.empty()) {
                EXPECT_LE(twice.back() / batchLimit, twice.front() / batchLimit + 1);
            }
            board.write(messagesName, state.first);
            board.write(usersName, state.second);
            const Outcome again = runOnTheBoard();
            EXPECT_EQ(reportLines(again.output), 0u) << again.output;
            expectNoNoticeLost(board.messages(), board.users(), true);
        }
        return states;
    }

private:
    std::set<BoardState> checked_;
};

// Item by item, the writes of a notice and their undo after a failed mark
// that stored part of the mark: record 2 is put back, flushed, and only then
// are the copies cut back, and the cut flushed. A cut that kept the
// cut-back but not the put-back would leave the notice marked with no copy.
TEST_P(PowerCutTest, APowerCutInTheUndoOfAPartMarkLosesNoNotice) {
    const std::size_t mark = cleanRun().notices[0].mark;
    const Outcome failed = run({{mark, {Refusal::diskFull, 21}}});
    ASSERT_GE(failed.log.size(), mark + 4);
    EXPECT_EQ(describe(failed.log[mark], "m"), "writeAt m 163 163");
    EXPECT_EQ(failed.log[mark + 1].operation, FileOperation::flush);
    EXPECT_EQ(describe(failed.log[mark + 2], "m"), "truncate m 1141");
    EXPECT_EQ(failed.log[mark + 3].operation, FileOperation::flush);
    EXPECT_GT(expectNoPowerCutLosesANotice(failed), 0u);
}

// Each operation of a run failed in turn, and each write stored whole or in
// part and then refused: no power cut anywhere in the failing run loses a
// notice.
TEST_P(PowerCutTest, NoPowerCutDuringAFailingRunLosesANotice) {
    const CleanRun clean = cleanRun();
    std::size_t states = expectNoPowerCutLosesANotice(clean.outcome);
    std::size_t faultRuns = 0;
    const auto& log = clean.outcome.log;
    for (std::size_t n = 1; n <= log.size(); ++n) {
        const LoggedOperation& op = log[n - 1];
        std::vector<testing::Fault> faults = {{Refusal::ioError, {}}};
        if (op.operation == FileOperation::writeAt) {
            for (const std::size_t stored : {std::size_t{1}, std::size_t{21}, op.size}) {
                testing::Fault storedThenRefused{Refusal::ioError, stored};
                storedThenRefused.reportsNothing = true;
                faults.push_back(storedThenRefused);
            }
            faults.push_back({Refusal::diskFull, 100});
            faults.push_back({Refusal::accessDenied, {}});
        }
        for (const testing::Fault& fault : faults) {
            SCOPED_TRACE("operation " + std::to_string(n) + " (" +
                         describe(op, clean.paths[n - 1]) + ") stores " +
                         std::to_string(fault.storedBytes.value_or(0)) + ", then " +
                         std::string(testing::refusalName(fault.kind)));
            states += expectNoPowerCutLosesANotice(run({{n, fault}}));
            ++faultRuns;
        }
    }
    std::cout << "[ power cut  ] " << faultRuns << " failing runs, " << states
              << " distinct states after a power cut, each run again\n";
}

INSTANTIATE_TEST_SUITE_P(Sweeps, ExhaustiveFaultTest,
                         ::testing::Values(Sweep{Reading::blocks, 1}, Sweep{Reading::blocks, 2},
                                           Sweep{Reading::blocks, pass::noticesPerBatch},
                                           Sweep{Reading::recordsAlone, 1},
                                           Sweep{Reading::recordsAlone, 2},
                                           Sweep{Reading::recordsAlone, pass::noticesPerBatch}),
                         sweepName);
// A power cut keeps or loses writes, never reads: one way of reading serves.
INSTANTIATE_TEST_SUITE_P(Sweeps, PowerCutTest,
                         ::testing::Values(Sweep{Reading::blocks, 1}, Sweep{Reading::blocks, 2},
                                           Sweep{Reading::blocks, pass::noticesPerBatch}),
                         sweepName);

// The state that a power cut right after call `after` leaves, keeping
// every call since each file's last flush, or none of them.
BoardState cutAfter(const std::vector<LoggedOperation>& log, const std::vector<std::string>& paths,
                    const BoardState& before, std::size_t after, bool keepLater) {
    std::string flushed[2] = {before.first, before.second};
    std::string kept[2] = {before.first, before.second};
    for (std::size_t i = 0; i < after && i < log.size(); ++i) {
        const LoggedOperation& op = log[i];
        const std::size_t f = paths[i] == messagesName ? 0 : paths[i] == usersName ? 1 : 2;
        if (f == 2) continue;
        if (op.operation == FileOperation::flush && op.refusal == Refusal::none) {
            flushed[f] = kept[f];
        } else if (op.operation == FileOperation::writeAt && op.stored > 0) {
            applyWrite(kept[f], op.offset, op.bytes.substr(0, op.stored));
        } else if (op.operation == FileOperation::truncate && op.refusal == Refusal::none &&
                   !op.injected) {
            kept[f].resize(op.offset, '\0');
        }
    }
    return keepLater ? BoardState{kept[0], kept[1]} : BoardState{flushed[0], flushed[1]};
}

// A board of 600 records whose 130 notices, at records 300 to 429, make a
// batch of 128 that spans the first two blocks (402 records each) and a
// batch of two. Notices 50 apart go to one user, so that a batch writes a
// flag byte twice; notice 50 goes to user 70, past the end of the 60-user
// file. With `badAt`, the notice there has a bad user number: the batch
// before it is forwarded, then the run stops at it.
class BatchOf128Test : public ExhaustiveFaultTest {
protected:
    void SetUp() override {
        ExhaustiveFaultTest::SetUp();
        layOut();
    }

    void layOut(std::optional<std::uint32_t> badAt = std::nullopt) {
        originalMessages.clear();
        notices.clear();
        for (std::uint32_t k = 1; k <= 600; ++k) {
            if (k < 300 || k >= 430) {
                originalMessages += testing::messageRecord(static_cast<std::uint16_t>(5 + k % 3),
                                                           "message " + std::to_string(k));
                continue;
            }
            const std::uint32_t t = k - 300;
            const auto user = static_cast<std::uint16_t>(t == 50 ? 70 : 2 + t % 50);
            const std::string tries = " try " + std::to_string(t);
            if (badAt == k) {
                originalMessages += testing::noticeRecord(" #-5" + tries);
                continue;
            }
            originalMessages += testing::noticeRecord(" #" + std::to_string(user) + tries);
            if (!badAt || k < *badAt) notices.emplace_back(k, user);
        }
        originalUsers = testing::userFileBytes(60);
        originalUsers[testing::flagOffset(7)] = 0x04;
        restore();
        originalFiles = board.snapshot();
    }

    std::vector<std::string> pathsOf(const Outcome& outcome) const {
        std::vector<std::string> paths;
        for (const LoggedOperation& op : outcome.log) paths.push_back(relative(op.path));
        return paths;
    }

    // The reduced power-cut model over a run; returns it for more checks.
    ReducedModel expectNoPowerCutLosesANotice(const Outcome& outcome) {
        const ReducedModel model =
            reducedPowerCuts(outcome.log, pathsOf(outcome), {originalMessages, originalUsers},
                             boardNotices(originalMessages, originalUsers, notices));
        expectNoCutLosesANotice(model, batchLimit);
        return model;
    }
};

// The clean run: a batch of 128 notices read from two blocks, then one of
// two; one flush of each file per batch, every mark after both. No power cut
// anywhere loses a notice or leaves a user unflagged. The notices that a
// cut can leave to be forwarded a second time are those of the batch being
// forwarded and of the one before it, whose marks reach stable storage with
// this batch's flush: all 130 just before the second batch's flush. A run
// again on the states right before and right after each flush, and at the
// end, keeping all the calls after the last flush or none, forwards every
// notice.
TEST_P(BatchOf128Test, ABatchOf128SpansTwoBlocksWithOneFlushOfEachFile) {
    const CleanRun clean = cleanRun();
    const auto& log = clean.outcome.log;
    EXPECT_EQ(reportLines(clean.outcome.output), 0u) << clean.outcome.output;
    ASSERT_EQ(clean.batches.size(), 2u);
    EXPECT_EQ(clean.batches[0].notices, 128u);
    EXPECT_EQ(clean.batches[1].notices, 2u);
    ASSERT_EQ(clean.notices.size(), 130u);
    if (GetParam().reading == Reading::blocks) {
        EXPECT_NE(clean.notices[0].read, clean.notices[127].read) << "one batch, two blocks";
    }
    for (const CleanBatch& batch : clean.batches) {
        std::vector<std::string> flushes;
        for (std::size_t n = batch.first; n <= batch.last; ++n) {
            if (log[n - 1].operation == FileOperation::flush) flushes.push_back(clean.paths[n - 1]);
        }
        EXPECT_EQ(flushes,
                  (std::vector<std::string>{std::string(messagesName), std::string(usersName)}));
        const CleanNotice& last = clean.notices[batch.firstNotice + batch.notices - 1];
        EXPECT_LT(last.lastOp, clean.notices[batch.firstNotice].mark)
            << "every copy and flag first";
    }
    expectNoNoticeLost(board.messages(), board.users(), true);
    std::string echoes;
    for (const CleanNotice& notice : clean.notices) echoes += notice.echo;
    EXPECT_EQ(clean.outcome.output, echoes);

    const ReducedModel model = expectNoPowerCutLosesANotice(clean.outcome);
    std::size_t most = 0;
    for (const auto& twice : model.duplicatesAt) most = std::max(most, twice.size());
    EXPECT_EQ(most, 130u);

    const std::vector<std::string> paths = pathsOf(clean.outcome);
    std::vector<std::size_t> points = {log.size()};
    for (const LoggedOperation& op : log) {
        if (op.operation == FileOperation::flush) {
            points.push_back(op.number - 1);
            points.push_back(op.number);
        }
    }
    for (const std::size_t point : points) {
        for (const bool keepLater : {false, true}) {
            SCOPED_TRACE("a power cut after call " + std::to_string(point) +
                         (keepLater ? ", keeping every later call" : ", keeping none"));
            const BoardState state =
                cutAfter(log, paths, {originalMessages, originalUsers}, point, keepLater);
            board.write(messagesName, state.first);
            board.write(usersName, state.second);
            const Outcome again = runOnTheBoard();
            EXPECT_EQ(reportLines(again.output), 0u) << again.output;
            expectNoNoticeLost(board.messages(), board.users(), true);
        }
    }
}

// Every call of the clean run refused, or a write stored whole and then
// refused: the files as forwarding one notice at a time would leave them,
// but for a failed flush, which leaves its batch waiting; and no power cut
// in the failing run loses a notice. Reading records alone, only the reads
// are refused: a batch then ends at a refused read at each of its notices,
// and is forwarded before the report.
TEST_P(BatchOf128Test, EveryCallRefusedLeavesTheBatchAsOneNoticeAtATimeWouldAndLosesNoNotice) {
    const CleanRun clean = cleanRun();
    const auto& log = clean.outcome.log;
    const bool blocks = GetParam().reading == Reading::blocks;
    std::size_t faultRuns = 0;
    for (std::size_t n = 3; n <= log.size(); ++n) {
        const LoggedOperation& op = log[n - 1];
        if (noFailure(clean, n)) continue;
        if (!blocks &&
            !(op.operation == FileOperation::readAt && clean.paths[n - 1] == messagesName))
            continue;
        std::vector<testing::Fault> faults = {{Refusal::ioError, {}}};
        if (op.operation == FileOperation::writeAt) {
            testing::Fault storedThenRefused{Refusal::ioError, op.size};
            storedThenRefused.reportsNothing = true;
            faults.push_back(storedThenRefused);
        }
        for (const testing::Fault& fault : faults) {
            SCOPED_TRACE("operation " + std::to_string(n) + " (" +
                         describe(op, clean.paths[n - 1]) + ")" +
                         (fault.reportsNothing ? " stored, then refused" : " refused"));
            const Outcome outcome = run({{n, fault}});
            ++faultRuns;
            std::optional<std::size_t> flagStored;
            for (std::size_t t = 0; t < clean.notices.size(); ++t) {
                if (clean.notices[t].flag == n && fault.reportsNothing) flagStored = t;
            }
            const Expected expected = expectedAt(clean, n, flagStored);
            EXPECT_EQ(outcome.output,
                      expected.echo + fatalReport(report::failureMessage(files::failureCode(
                                                      familyOf(op.operation), Refusal::ioError)),
                                                  testing::recordAddress(expected.address)));
            EXPECT_TRUE(testing::sameBytes(board.messages(), expected.messages));
            EXPECT_TRUE(testing::sameBytes(board.users(), expected.users));
            expectNothingLost(outcome);
            expectNoPowerCutLosesANotice(outcome);
            if (HasFailure()) return;
        }
    }
    std::cout << "[ fault runs ] " << faultRuns << " refused calls on the board of 130 notices\n";
}

// The batch before a notice with a bad user number is forwarded first; then
// that notice is marked and echoed, and the run stops at it. Any call of
// that batch refused leaves the files as one notice at a time would, and the
// bad notice unreached; no power cut loses a notice.
TEST_P(BatchOf128Test, ABatchEndsBeforeABadUserNumber) {
    layOut(360);
    const CleanRun clean = cleanRun();
    ASSERT_EQ(clean.batches.size(), 1u);
    EXPECT_EQ(clean.batches[0].notices, 60u);
    ASSERT_NE(clean.badMark, 0u);
    EXPECT_GT(clean.badMark, clean.batches[0].last);
    std::string echoes;
    for (const CleanNotice& notice : clean.notices) echoes += notice.echo;
    EXPECT_EQ(
        clean.outcome.output,
        echoes + "-5 t\r\n" + fatalReport("Illegal function call", testing::recordAddress(360)));
    EXPECT_EQ(board.messages()[359 * 163 + 1], '!') << "the bad notice marked";
    expectNoNoticeLost(board.messages(), board.users(), false);
    expectNoPowerCutLosesANotice(clean.outcome);

    const auto& log = clean.outcome.log;
    for (std::size_t n = clean.batches[0].first; n <= clean.badMark; ++n) {
        SCOPED_TRACE("operation " + std::to_string(n) + " (" +
                     describe(log[n - 1], clean.paths[n - 1]) + ") refused");
        const Outcome outcome = run({{n, {Refusal::ioError, {}}}});
        const Expected expected = expectedAt(clean, n);
        EXPECT_EQ(
            outcome.output,
            expected.echo + fatalReport(report::failureMessage(files::failureCode(
                                            familyOf(log[n - 1].operation), Refusal::ioError)),
                                        testing::recordAddress(expected.address)));
        EXPECT_TRUE(testing::sameBytes(board.messages(), expected.messages));
        EXPECT_TRUE(testing::sameBytes(board.users(), expected.users));
        expectNoPowerCutLosesANotice(outcome);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Sweeps, BatchOf128Test,
                         ::testing::Values(Sweep{Reading::blocks, pass::noticesPerBatch},
                                           Sweep{Reading::recordsAlone, pass::noticesPerBatch}),
                         sweepName);

// A few rows worked out by hand, so that the exhaustive tests are not only
// checked against the code's own tables. Operation numbers are those of the
// clean run's trace above, with batches of one notice each.
TEST_F(FaultInjectionTest, HandWorkedRows) {
    batchLimit = 1;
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
         {{3, {Refusal::accessDenied, {}}}},
         fatalReport("Path/File access error", "0000:0001")},
        {"the short-message open, any other refusal: no narrower open",
         {{3, {Refusal::otherRefusal, {}}}},
         fatalReport("Path/File access error", "0000:0000")},
        {"the user file's open refused: write-only, then its first read, the flag's",
         {{4, {Refusal::sharingConflict, {}}}},
         "3 at\r\n" + fatalReport("Permission denied", "0000:0002")},
        {"the length, refused for access: a read's code",
         {{5, {Refusal::accessDenied, {}}}},
         fatalReport("Path/File access error", "0000:0000")},
        {"the first copy's check that no other program wrote",
         {{8, {Refusal::ioError, {}}}},
         "3 at\r\n" + fatalReport("Device I/O error", "0000:0002")},
        {"the first copy",
         {{9, {Refusal::diskFull, {}}}},
         "3 at\r\n" + fatalReport("Disk full", "0000:0002")},
        {"the length after the first copy, the copy cut back",
         {{10, {Refusal::ioError, {}}}},
         "3 at\r\n" + fatalReport("Device I/O error", "0000:0002")},
        {"the flush of the short messages",
         {{13, {Refusal::ioError, {}}}},
         "3 at\r\n" + fatalReport("Device I/O error", "0000:0002")},
        {"the flag write of user 2",
         {{20, {Refusal::writeProtected, {}}}},
         "3 at\r\n2 fr\r\n" + fatalReport("Permission denied", "0000:0004")},
        {"the mark of record 6",
         {{38, {Refusal::otherRefusal, {}}}},
         "3 at\r\n2 fr\r\n3 ag\r\n" + fatalReport("Path/File access error", "0000:0006")},
        {"the flag read past the end",
         {{35, {Refusal::ioError, {}}}},
         echo + fatalReport("Device I/O error", "0000:0006")},
        {"the length after the flag read past the end",
         {{36, {Refusal::ioError, {}}}},
         echo + fatalReport("Device I/O error", "0000:0006")},
        // A refused block read only makes the pass read records alone, from
        // the block's first record on, one read each: record k's read is
        // then operation 6 + k, after the operations of the notices before it.
        {"the block read, then the read of record 5",
         {{6, {Refusal::ioError, {}}}, {27, {Refusal::ioError, {}}}},
         "3 at\r\n2 fr\r\n" + fatalReport("Device I/O error", "0000:0005")},
        {"the block read, then the last record's read",
         {{6, {Refusal::ioError, {}}}, {44, {Refusal::sharingConflict, {}}}},
         echo + fatalReport("Permission denied", "0000:0007")},
        {"the block read alone", {{6, {Refusal::mediaError, {}}}}, echo},
        {"the closing of the short-message file",
         {{39, {Refusal::sharingConflict, {}}}},
         echo + fatalReport("Permission denied", "0000:0000")},
        // A delayed write that only the close reports, refused for space.
        {"the closing of the user file",
         {{40, {Refusal::diskFull, {}}}},
         echo + fatalReport("Disk full", "0000:0000")},
        // A refused copy takes the file's length (10) to see whether part of
        // it must be cut off; the report's closes follow (11, 12).
        {"a copy, then the report's close of the short-message file",
         {{9, {Refusal::diskFull, {}}}, {11, {Refusal::sharingConflict, {}}}},
         "3 at\r\n" + fatalReport("Disk full", "0000:0002") +
             fatalReport("Permission denied", "0000:0002")},
        {"a copy, then both closes",
         {{9, {Refusal::diskFull, {}}},
          {11, {Refusal::otherRefusal, {}}},
          {12, {Refusal::ioError, {}}}},
         "3 at\r\n" + fatalReport("Disk full", "0000:0002") +
             fatalReport("Path/File access error", "0000:0002") +
             fatalReport("Device I/O error", "0000:0002")},
        // The length refused: the file is cut back anyway (11) and flushed
        // (12), then closed.
        {"a copy, its undo's length, then both closes",
         {{9, {Refusal::diskFull, {}}},
          {10, {Refusal::ioError, {}}},
          {13, {Refusal::otherRefusal, {}}},
          {14, {Refusal::sharingConflict, {}}}},
         "3 at\r\n" + fatalReport("Disk full", "0000:0002") +
             fatalReport("Device I/O error", "0000:0002") +
             fatalReport("Path/File access error", "0000:0002") +
             fatalReport("Permission denied", "0000:0002")},
        // A flag that fails has the copy cut back (13) and the cut flushed
        // (14); each refused is a line of its own.
        {"the flag write, then the undo's cut-back",
         {{12, {Refusal::ioError, {}}}, {13, {Refusal::ioError, {}}}},
         "3 at\r\n" + fatalReport("Device I/O error", "0000:0002") +
             fatalReport("Device I/O error", "0000:0002")},
        {"the flag write, then the flush of the undo's cut-back",
         {{12, {Refusal::ioError, {}}}, {14, {Refusal::diskFull, {}}}},
         "3 at\r\n" + fatalReport("Device I/O error", "0000:0002") +
             fatalReport("Disk full", "0000:0002")},
        {"the flag write, then the undo's cut-back and its flush",
         {{12, {Refusal::ioError, {}}}, {13, {Refusal::ioError, {}}}, {14, {Refusal::ioError, {}}}},
         "3 at\r\n" + fatalReport("Device I/O error", "0000:0002") +
             fatalReport("Device I/O error", "0000:0002") +
             fatalReport("Device I/O error", "0000:0002")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = run(row.faults);
        EXPECT_EQ(outcome.output, row.output);
        EXPECT_EQ(outcome.exitStatus, 0);
        expectEveryHandleClosed(outcome.log);
    }
}

// The batch of four, by hand: operations 8 to 27 make the copies and flags
// (five each, four for the notice to user 42, whose flag byte is past the
// end), 28 and 29 flush the two files, 30 to 33 mark records 2, 4, 5 and 6.
TEST_F(FaultInjectionTest, HandWorkedRowsOfABatch) {
    struct Row {
        const char* name;
        std::map<std::size_t, testing::Fault> faults;
        std::string output;
        std::size_t length;                 // of the short-message file afterwards
        std::vector<std::uint32_t> marked;  // the records marked
    };
    const std::string io2 = fatalReport("Device I/O error", "0000:0002");
    const Row rows[] = {
        // Its undo takes the length (15); the first notice is then flushed
        // (16, 17) and marked (18).
        {"the second copy refused",
         {{14, {Refusal::diskFull, {}}}},
         "3 at\r\n2 fr\r\n" + fatalReport("Disk full", "0000:0004"),
         1304,
         {2}},
        // Its copy is cut back (23, 24); the two before it are forwarded.
        {"the third flag refused",
         {{22, {Refusal::ioError, {}}}},
         "3 at\r\n2 fr\r\n3 ag\r\n" + fatalReport("Device I/O error", "0000:0005"),
         1467,
         {2, 4}},
        // Every copy is cut back (29, 30), every notice echoed and waiting.
        {"the batch's flush of the short messages",
         {{28, {Refusal::ioError, {}}}},
         "3 at\r\n2 fr\r\n3 ag\r\n42 (\r\n" + io2,
         1141,
         {}},
        {"the batch's flush of the user file",
         {{29, {Refusal::ioError, {}}}},
         "3 at\r\n2 fr\r\n3 ag\r\n42 (\r\n" + io2,
         1141,
         {}},
        // The copies from its own on are cut back (33, 34).
        {"the third mark refused for access",
         {{32, {Refusal::accessDenied, {}}}},
         "3 at\r\n2 fr\r\n" + fatalReport("Path/File access error", "0000:0005"),
         1467,
         {2, 4}},
        // The second copy fails first; the flush of the first notice (16)
        // then fails too, which adds its line: the first copy is cut back
        // (17, 18), and neither notice is marked.
        {"the second copy refused, then the flush of the first",
         {{14, {Refusal::diskFull, {}}}, {16, {Refusal::ioError, {}}}},
         "3 at\r\n2 fr\r\n" + fatalReport("Disk full", "0000:0004") +
             fatalReport("Device I/O error", "0000:0004"),
         1141,
         {}},
    };
    std::string users = originalUsers;
    users[testing::flagOffset(3)] = 0x25;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = run(row.faults);
        EXPECT_EQ(outcome.output, row.output);
        const std::string messages = board.messages();
        EXPECT_EQ(messages.size(), row.length);
        std::vector<std::uint32_t> marked;
        for (const std::uint32_t k : {2u, 4u, 5u, 6u}) {
            if (messages[(k - 1) * 163 + 1] == '!') marked.push_back(k);
        }
        EXPECT_EQ(marked, row.marked);
        if (row.length > 1141) {
            EXPECT_EQ(board.users(), users) << "the flags of the notices forwarded";
        }
        EXPECT_EQ(outcome.signalDepth, 0);
        expectEveryHandleClosed(outcome.log);
    }
}

// Whatever is thrown inside the run ends in a report: running out of memory
// as code 7, anything else as 51, the location notice while the location
// check is made; a notice whose copy was stored is undone on the way out.
TEST_F(FaultInjectionTest, EveryExceptionEndsInAReport) {
    using Throw = testing::Fault::Throw;
    struct Row {
        const char* name;
        std::size_t operation;
        Throw throws;
        std::string output;
    };
    const Row rows[] = {
        {"the probe, out of memory", 1, Throw::outOfMemory, locationNotice},
        {"the probe's close, anything", 2, Throw::other, locationNotice},
        {"the length, out of memory", 5, Throw::outOfMemory,
         fatalReport("Out of memory", "0000:0000")},
        {"the copy, anything", 9, Throw::other,
         "3 at\r\n" + fatalReport("Internal error", "0000:0002")},
        {"the flag write, out of memory", 12, Throw::outOfMemory,
         "3 at\r\n" + fatalReport("Out of memory", "0000:0002")},
        {"the closing, anything", 34, Throw::other,
         "3 at\r\n2 fr\r\n3 ag\r\n42 (\r\n" + fatalReport("Internal error", "0000:0000")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::Fault fault;
        fault.throws = row.throws;
        const Outcome outcome = run({{row.operation, fault}});
        EXPECT_EQ(outcome.output, row.output);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.signalDepth, 0);
        if (row.operation <= 12) {
            EXPECT_EQ(board.messages(), originalMessages) << "the copy undone, nothing marked";
        }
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
    EXPECT_EQ(holds, 1) << "one hold for the batch";
    for (const LoggedOperation& op : clean.log) {
        SCOPED_TRACE(describe(op, relative(op.path)));
        // Every write and flush, the lengths of the short messages that a
        // copy is checked with (right before it and right after it), and
        // the flag read with the user file's length where that read came
        // back short, is inside a hold; the reads of the pass and everything
        // else are outside.
        const auto isCopy = [&](std::size_t number) {
            return number >= 1 && number <= clean.log.size() &&
                   clean.log[number - 1].operation == FileOperation::writeAt;
        };
        const bool checksACopy = op.operation == FileOperation::length &&
                                 relative(op.path) == messagesName &&
                                 (isCopy(op.number + 1) || isCopy(op.number - 1));
        const bool insideANotice =
            op.operation == FileOperation::writeAt || op.operation == FileOperation::flush ||
            checksACopy ||
            ((op.operation == FileOperation::readAt || op.operation == FileOperation::length) &&
             relative(op.path) == usersName);
        EXPECT_EQ(held[op.number], insideANotice);
    }
    // A notice that fails half-way still releases its hold, after its undo.
    const Outcome failed = run({{12, {Refusal::diskFull, {}}}});
    EXPECT_EQ(failed.signalDepth, 0);
    ASSERT_EQ(failed.signalEvents.size(), 2u);
    EXPECT_EQ(failed.signalEvents[0], (std::pair<bool, std::size_t>{true, 7}));
    // The cut-back of the copy, operation 13, and its flush are inside the
    // same hold.
    ASSERT_GE(failed.log.size(), 14u);
    EXPECT_EQ(failed.log[12].operation, FileOperation::truncate);
    EXPECT_EQ(failed.log[13].operation, FileOperation::flush);
    EXPECT_EQ(failed.signalEvents[1], (std::pair<bool, std::size_t>{false, 14}));
}

// Notes, with every console write, whether the interrupt keys were held.
class HoldWatchingConsole final : public platform::Console {
public:
    explicit HoldWatchingConsole(const testing::RecordingSignals& signals) : signals_(signals) {}
    void writeOut(std::string_view bytes) override {
        if (signals_.depth > 0) heldWrites.emplace_back(bytes);
    }
    void writeErr(std::string_view) override {}
    bool stdinIsTerminal() override { return false; }
    bool stdoutIsTerminal() override { return false; }
    void awaitKeyPress() override {}

    std::vector<std::string> heldWrites;

private:
    const testing::RecordingSignals& signals_;
};

// The hold ends before a notice's line is printed, on every path: the clean
// one, a bad user number, and a failure at any operation of the run; a
// console that blocks must not keep an interrupt waiting.
TEST(InterruptHoldTest, NoLineIsPrintedWhileTheInterruptsAreHeld) {
    const std::string boards[] = {
        testing::noticeRecord(" #2 at 03:00") + testing::noticeRecord(" #70000 at 03:10"),
        testing::noticeRecord(" #2 at 03:00") + testing::noticeRecord(" #3 at 03:10"),
    };
    for (const std::string& messages : boards) {
        for (std::size_t n = 0; n <= 30; ++n) {
            SCOPED_TRACE("operation " + std::to_string(n) + " refused");
            testing::TempBoard board;
            board.write(messagesName, messages);
            board.writeUsers(testing::userFileBytes(4));
            const auto host = platform::makeHostFileSystem(board.root().string());
            FaultInjectingFileSystem fileSystem(*host);
            if (n > 0) fileSystem.failOperation(n, {Refusal::ioError, {}});
            testing::RecordingSignals signals;
            HoldWatchingConsole console(signals);
            pass::runVantelos({fileSystem, console, signals});
            EXPECT_EQ(console.heldWrites, std::vector<std::string>{});
            EXPECT_EQ(signals.depth, 0);
        }
    }
}

// The first mark of the batch of four fails after it may have stored part
// of the mark, or all of it. The notice is put back as read and the file
// flushed; only then are the copies undone, from its own on. Where the
// put-back or its flush is refused, record 2 may hold the mark, so its copy
// stays and the notice counts as forwarded; the copies of the three
// notices after it, which wait, are undone all the same. A mark refused
// for access stored nothing: the copies are undone at once. The flags stay
// set in every case.
TEST_F(FaultInjectionTest, AFailedMarkIsPutBackAndFlushedBeforeTheCopyIsUndone) {
    struct Row {
        const char* name;
        testing::Fault mark;
        std::map<std::size_t, testing::Fault> later;
        std::string output;
        std::size_t copiesLeft;
        bool markStays;
    };
    const std::string full = fatalReport("Disk full", "0000:0002");
    const std::string io = fatalReport("Device I/O error", "0000:0002");
    testing::Fault storedThenRefused{Refusal::ioError, 163};
    storedThenRefused.reportsNothing = true;
    const Row rows[] = {
        {"stores 21, put back", {Refusal::diskFull, 21}, {}, full, 0, false},
        {"stores nothing it says, put back all the same",
         {Refusal::diskFull, 0},
         {},
         full,
         0,
         false},
        {"stored whole, then refused, put back", storedThenRefused, {}, io, 0, false},
        {"refused for access: nothing to put back",
         {Refusal::accessDenied, {}},
         {},
         fatalReport("Path/File access error", "0000:0002"),
         0,
         false},
        // In the batch of four, operation 30 marks record 2; 31 puts the
        // notice back, 32 flushes it, 33 would cut the four copies off and
        // 34 flush the cut.
        {"stores 21, the putting back refused",
         {Refusal::diskFull, 21},
         {{31, {Refusal::ioError, {}}}},
         full + io,
         1,
         true},
        {"stored whole, then refused, the putting back stores part",
         storedThenRefused,
         {{31, {Refusal::none, 1}}},
         io + full,
         1,
         true},
        // Put back, but not known to be on the disk: a power cut could
        // still keep the cut-back and lose the put-back.
        {"stored whole, then refused, the flush of the put-back refused",
         storedThenRefused,
         {{32, {Refusal::ioError, {}}}},
         io + io,
         1,
         false},
        // Put back, so the notices wait; their copies, left behind, only
        // mean that the next run forwards them a second time.
        {"stores 21, the copies' cut-back refused",
         {Refusal::diskFull, 21},
         {{33, {Refusal::ioError, {}}}},
         full + io,
         4,
         false},
        // Cut back, but not known to be on the disk: the report says so.
        {"stores 21, the flush of the copies' cut-back refused",
         {Refusal::diskFull, 21},
         {{34, {Refusal::ioError, {}}}},
         full + io,
         0,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::map<std::size_t, testing::Fault> faults = row.later;
        faults[30] = row.mark;
        const Outcome outcome = run(faults);
        EXPECT_EQ(outcome.output, row.output);
        std::string users = originalUsers;
        users[testing::flagOffset(3)] = 0x25;
        EXPECT_EQ(board.users(), users) << "the flags stay set";
        const std::string messages = board.messages();
        EXPECT_EQ(messages.size(), originalMessages.size() + row.copiesLeft * 163);
        EXPECT_EQ(recordOf(messages, 2) == recordOf(originalMessages, 2), !row.markStays)
            << "put back as read, or left marked with its copy";
        expectEveryHandleClosed(outcome.log);
        // The put-back reaches the disk before the copy is cut back.
        std::size_t putBack = 0;
        std::size_t flushed = 0;
        std::size_t cut = 0;
        for (const LoggedOperation& op : outcome.log) {
            if (op.number <= 30) continue;
            if (op.operation == FileOperation::writeAt && op.offset == 163 && putBack == 0) {
                putBack = op.number;
            }
            if (op.operation == FileOperation::flush && putBack != 0 && flushed == 0) {
                flushed = op.number;
            }
            if (op.operation == FileOperation::truncate && cut == 0) cut = op.number;
        }
        if (cut != 0 && putBack != 0) {
            EXPECT_LT(putBack, flushed);
            EXPECT_LT(flushed, cut);
        }
    }
}

// A bad user number leaves its notice marked, with no copy. Where that mark
// fails after it may have stored part of it, the notice is put back as it
// was read and flushed, as any undo ends, and nothing is echoed.
TEST(BadNumberTest, AFailedMarkOfABadNumberIsPutBackAndFlushed) {
    const std::string messages = testing::noticeRecord(" #-5 at 03:10");
    testing::TempBoard board;
    board.write(messagesName, messages);
    board.writeUsers(testing::userFileBytes(4));
    const auto host = platform::makeHostFileSystem(board.root().string());
    FaultInjectingFileSystem fileSystem(*host);
    // The probe, the two opens, the count, the block and the length at its
    // end; then the mark.
    constexpr std::size_t mark = 8;
    fileSystem.failOperation(mark, {Refusal::diskFull, 21});
    testing::CapturingConsole console;
    testing::RecordingSignals signals;
    pass::runVantelos({fileSystem, console, signals});
    EXPECT_EQ(console.output, fatalReport("Disk full", "0000:0001"));
    EXPECT_EQ(board.messages(), messages);
    std::vector<std::string> after;
    for (const LoggedOperation& op : fileSystem.log()) {
        if (op.number >= mark) after.push_back(describe(op, "m"));
    }
    EXPECT_EQ(after, (std::vector<std::string>{"writeAt m 0 163", "writeAt m 0 163", "flush m",
                                               "close m", "close m"}));
}

// Another program changes the short-message file's length between the
// copies of two notices of a batch: it appends a record, or cuts the file
// back. The run takes the length before each copy, so nothing is written
// for the second notice: the first is forwarded, the second echoed, and
// the run ends with 70. Nothing the other program did is cut or
// overwritten: no write goes to the end of the file after the change.
TEST_F(FaultInjectionTest, AnotherProgramsChangeBetweenTwoNoticesStopsTheRunBeforeTheSecondCopy) {
    const Outcome clean = run();
    // The second notice's first operation: the length that checks its copy.
    std::size_t check = 0;
    int appends = 0;
    for (const LoggedOperation& op : clean.log) {
        if (op.atEnd && ++appends == 2) check = op.number - 1;
    }
    ASSERT_NE(check, 0u);
    ASSERT_EQ(clean.log[check - 1].operation, FileOperation::length);
    std::string firstForwarded = originalMessages;
    firstForwarded[163 + 1] = '!';
    firstForwarded += firstForwarded.substr(163, 161) + std::string("\x03\x00", 2);
    const std::string theirs = testing::messageRecord(9, "a node's message");
    struct Row {
        const char* name;
        std::function<void()> change;
        std::string messages;
    };
    const std::filesystem::path file = board.path(messagesName);
    const Row rows[] = {
        {"a record appended",
         [&] {
             std::ofstream out(file, std::ios::binary | std::ios::app);
             out.write(theirs.data(), static_cast<std::streamsize>(theirs.size()));
         },
         firstForwarded + theirs},
        {"cut back by a record", [&] { std::filesystem::resize_file(file, 1141); },
         firstForwarded.substr(0, 1141)},
    };
    std::string users = originalUsers;
    users[testing::flagOffset(3)] = 0x25;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restore();
        const auto host = platform::makeHostFileSystem(board.root().string());
        FaultInjectingFileSystem fileSystem(*host);
        fileSystem.beforeOperation(check, row.change);
        ClockedConsole console(fileSystem);
        ClockedSignals signals(fileSystem);
        pass::runVantelos({fileSystem, console, signals});
        EXPECT_EQ(console.capture.output,
                  "3 at\r\n2 fr\r\n" + fatalReport("Permission denied", "0000:0004"));
        EXPECT_EQ(board.messages(), row.messages);
        EXPECT_EQ(board.users(), users);
        for (const LoggedOperation& op : fileSystem.log()) {
            const bool atTheEnd = op.operation == FileOperation::truncate ||
                                  (op.operation == FileOperation::writeAt &&
                                   relative(op.path) == messagesName && op.offset >= 1141);
            EXPECT_FALSE(op.number > check && atTheEnd) << describe(op, relative(op.path));
        }
    }
}

// A file system may grow a file and then refuse the write for access (a
// FAT volume through FUSE fills the cluster with zeros, then answers
// EPERM). Such a write counts as storing nothing, yet the length is taken
// and the file cut back: one report line, the board as it was.
TEST_F(FaultInjectionTest, ACopyRefusedForAccessAfterTheFileGrewIsCutBack) {
    testing::Fault grewThenRefused{Refusal::accessDenied, 100};
    grewThenRefused.reportsNothing = true;
    const Outcome outcome = run({{9, grewThenRefused}});
    EXPECT_EQ(outcome.output, "3 at\r\n" + fatalReport("Path/File access error", "0000:0002"));
    EXPECT_EQ(board.messages(), originalMessages);
    EXPECT_EQ(board.users(), originalUsers);
    ASSERT_GE(outcome.log.size(), 12u);
    EXPECT_EQ(outcome.log[9].operation, FileOperation::length);
    EXPECT_EQ(outcome.log[10].operation, FileOperation::truncate);
    EXPECT_EQ(outcome.log[11].operation, FileOperation::flush);
}

// A file system that stores part of a record and, asked for the rest,
// claims to have stored it: the first short count is final, so the run
// fails with 61 and undoes the copy instead of trusting the second answer.
TEST_F(FaultInjectionTest, AShortWriteIsFinalEvenWhereTheRestWouldBeClaimedStored) {
    testing::Fault lying{Refusal::none, 21};
    lying.claimsTheRest = true;
    const Outcome outcome = run({{9, lying}});
    EXPECT_EQ(outcome.output, "3 at\r\n" + fatalReport("Disk full", "0000:0002"));
    EXPECT_EQ(board.messages(), originalMessages) << "no copy, the notice waiting, no torn record";
    EXPECT_EQ(board.users(), originalUsers);
    for (const LoggedOperation& op : outcome.log) {
        EXPECT_FALSE(op.operation == FileOperation::writeAt && op.offset == 1141 + 21)
            << "the rest of the record was sent in a second call";
    }
}

// The copy would cross the 2^31 - 1 bytes that the file may hold: nothing is
// written at all, and the notice stays waiting. Driven at record 2 directly,
// so that no 2 GiB file is needed.
TEST_F(FaultInjectionTest, ACopyPastTheLengthLimitWritesNothing) {
    const auto host = platform::makeHostFileSystem(board.root().string());
    FaultInjectingFileSystem fileSystem(*host);
    testing::CapturingConsole console;
    testing::RecordingSignals signals;
    pass::Run run({fileSystem, console, signals});
    run.shortMessages.open();
    run.users.open();
    run.shortMessages.recordCount();
    // The last record that ends inside the limit is 13,174,746.
    run.copies = rules::CopyRecords(13'174'746.0f);
    int failure = 0;
    try {
        pass::NoticeBatch batch(run, 1);
        batch.add(2, run.shortMessages.readRecord(2));
    } catch (const RunFailure& caught) {
        failure = caught.code();
    }
    EXPECT_EQ(failure, code::diskFull);
    EXPECT_TRUE(run.undoFailures.empty());
    EXPECT_EQ(signals.depth, 0);
    EXPECT_EQ(console.output, "3 at\r\n");
    pass::closeAllFiles(run);
    EXPECT_EQ(board.messages(), originalMessages);
    for (const LoggedOperation& op : fileSystem.log()) {
        EXPECT_NE(op.operation, FileOperation::writeAt) << describe(op, relative(op.path));
    }
}

// A file that ends in a partial record: under half a record, the copy goes
// over it, and every undo must put those bytes back; from half a record on,
// the copy goes after a gap that makes the partial record whole, and the
// undo must take the gap away again.
TEST(PartialRecordUndoTest, EveryFailureAfterTheCopyLeavesTheFileAsItWas) {
    const std::string records = testing::messageRecord(2, "before") +
                                testing::noticeRecord(" #1 from 10.0.0.1") +
                                testing::messageRecord(3, "after");
    const std::string users = testing::userFileBytes(2);
    struct Board {
        const char* name;
        std::size_t partial;
        std::uint64_t copyAt;
    };
    const Board boards[] = {{"a 50-byte partial record", 50, 3 * 163},
                            {"a 100-byte partial record", 100, 4 * 163}};
    struct Failure {
        const char* name;
        std::size_t operation;  // of the clean run, counted from the copy
        testing::Fault fault;
    };
    const Failure failures[] = {
        {"the copy refused", 0, {Refusal::diskFull, {}}},
        {"the copy stops after 21 bytes", 0, {Refusal::none, 21}},
        {"the copy stops after 100 bytes", 0, {Refusal::diskFull, 100}},
        {"the flag write", 1, {Refusal::ioError, {}}},
        {"the flush", 2, {Refusal::ioError, {}}},
        {"the mark", 4, {Refusal::writeProtected, {}}},
    };
    for (const Board& shape : boards) {
        const std::string messages = records + std::string(shape.partial, '\x5A');
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(shape.name) + ", " + failure.name);
            testing::TempBoard board;
            board.write(messagesName, messages);
            board.writeUsers(users);
            const auto host = platform::makeHostFileSystem(board.root().string());
            FaultInjectingFileSystem probe(*host);
            {
                testing::CapturingConsole console;
                testing::RecordingSignals signals;
                pass::runVantelos({probe, console, signals});
            }
            // Find the copy in the clean run, then fail the step that many
            // writes and flushes after it.
            std::size_t copy = 0;
            for (const LoggedOperation& op : probe.log()) {
                if (op.operation == FileOperation::writeAt && op.offset == shape.copyAt) {
                    copy = op.number;
                }
            }
            ASSERT_NE(copy, 0u);
            const std::string forwarded = board.messages();
            EXPECT_EQ(forwarded.size(), shape.copyAt + 163);
            EXPECT_EQ(forwarded[163 + 1], '!');

            board.write(messagesName, messages);
            board.writeUsers(users);
            FaultInjectingFileSystem fileSystem(*host);
            std::size_t failing = copy;
            if (failure.operation > 0) {
                // After the copy: flag read and write, two flushes, the mark.
                const std::size_t after[] = {0, 2, 3, 0, 5};
                failing = copy + after[failure.operation];
            }
            fileSystem.failOperation(failing, failure.fault);
            testing::CapturingConsole console;
            testing::RecordingSignals signals;
            pass::runVantelos({fileSystem, console, signals});
            EXPECT_EQ(reportLines(console.output), 1u) << console.output;
            EXPECT_EQ(board.messages(), messages) << "the partial record as it was";
            expectEveryHandleClosed(fileSystem.log());
        }
    }
}

// The undo of a copy over a partial record after a failed flag: the file is
// cut back, flushed, the covered bytes written back and flushed again.
// Where the cut-back, or the flush after it, is refused, nothing is written
// back: a write-back without the cut-back would splice the partial record's
// own bytes and the copy's tail into a whole record, which the next runs
// take for a message. The copy stays, whole or in part, and the notice
// waits. No power cut in any of these runs loses the notice or leaves such
// a record.
TEST(PartialRecordUndoTest, NothingIsWrittenBackAfterARefusedCutBackOrARefusedFlushAfterIt) {
    const std::string records = testing::messageRecord(2, "before") +
                                testing::noticeRecord(" #1 from 10.0.0.1") +
                                testing::messageRecord(3, "after");
    const std::string partial(50, '\x5A');
    const std::string messages = records + partial;
    const std::string users = testing::userFileBytes(2);
    testing::TempBoard board;
    const auto host = platform::makeHostFileSystem(board.root().string());
    const auto relative = [&](const std::string& path) {
        return std::filesystem::path(path).lexically_relative(board.root()).generic_string();
    };
    struct Run {
        std::string output;
        std::vector<LoggedOperation> log;
    };
    const auto runWith = [&](const std::map<std::size_t, testing::Fault>& faults) {
        FaultInjectingFileSystem fileSystem(*host);
        for (const auto& [number, fault] : faults) fileSystem.failOperation(number, fault);
        testing::CapturingConsole console;
        testing::RecordingSignals signals;
        pass::runVantelos({fileSystem, console, signals});
        return Run{console.output, fileSystem.log()};
    };
    board.write(messagesName, messages);
    board.writeUsers(users);
    std::size_t copy = 0;
    for (const LoggedOperation& op : runWith({}).log) {
        if (op.operation == FileOperation::writeAt && op.offset == 3 * 163) copy = op.number;
    }
    ASSERT_NE(copy, 0u);
    std::string marked = board.messages().substr(3 * 163);
    ASSERT_EQ(marked.size(), 163u);

    // After the copy: the flag's read and write; the failed flag's undo:
    // the cut-back, its flush, the write-back, the last flush.
    const std::size_t flag = copy + 2;
    const std::string io = fatalReport("Device I/O error", "0000:0002");
    struct Row {
        const char* name;
        std::map<std::size_t, testing::Fault> faults;
        std::vector<std::string> undo;  // the calls after the flag's write, before the closes
        std::string messages;
    };
    const Row rows[] = {
        {"nothing else refused", {}, {"truncate", "flush", "writeAt", "flush"}, messages},
        {"the cut-back refused",
         {{flag + 1, {Refusal::ioError, {}}}},
         {"truncate", "flush"},
         records + marked},
        {"the flush after the cut-back refused",
         {{flag + 2, {Refusal::ioError, {}}}},
         {"truncate", "flush"},
         records + marked.substr(0, 50)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        board.write(messagesName, messages);
        board.writeUsers(users);
        std::map<std::size_t, testing::Fault> faults = row.faults;
        faults[flag] = {Refusal::ioError, {}};
        const Run failed = runWith(faults);
        EXPECT_EQ(failed.output, "1 fr\r\n" + io + (row.faults.empty() ? "" : io));
        EXPECT_EQ(board.messages(), row.messages);
        EXPECT_EQ(board.users(), users);
        std::vector<std::string> undo;
        std::vector<std::string> paths;
        for (const LoggedOperation& op : failed.log) {
            paths.push_back(relative(op.path));
            if (op.number > flag && op.operation != FileOperation::close) {
                undo.emplace_back(testing::operationName(op.operation));
            }
        }
        EXPECT_EQ(undo, row.undo);

        // Every state that a power cut in the failing run can leave.
        const auto states = powerCutStates(failed.log, paths, {messages, users});
        EXPECT_GE(states.size(), 2u);
        for (const auto& [state, cut] : states) {
            SCOPED_TRACE(cut);
            if (state.first.size() >= 4 * 163) {
                EXPECT_EQ(state.first.substr(3 * 163, 163), marked) << "a spliced record 4";
            }
            EXPECT_EQ(state.first[163 + 1], '*') << "the notice waiting";
            board.write(messagesName, state.first);
            board.write(usersName, state.second);
            const Run again = runWith({});
            EXPECT_EQ(again.output, "1 fr\r\n");
            const std::string after = board.messages();
            EXPECT_EQ(after[163 + 1], '!');
            EXPECT_EQ(after.substr(after.size() - 163), marked) << "its copy, last";
        }
    }
}

// A block read refused in the middle of the file: the pass reads records
// alone from that block's first record on, so a fault at record 450 is met
// there, after the notices before it were forwarded, as a run that reads a
// record at a time meets it.
TEST(BlockReadFallbackTest, ARefusedBlockReadThenARefusedRecordReadReportsAtThatRecord) {
    std::string messages;
    for (std::uint32_t k = 1; k <= 500; ++k) {
        messages += k == 2     ? testing::noticeRecord(" #3 first")
                    : k == 405 ? testing::noticeRecord(" #2 second")
                    : k == 450 ? testing::noticeRecord(" #3 third")
                               : testing::messageRecord(5, "message " + std::to_string(k));
    }
    const std::string users = testing::userFileBytes(4);
    testing::TempBoard board;
    const auto host = platform::makeHostFileSystem(board.root().string());
    const auto runWith = [&](const std::map<std::size_t, testing::Fault>& faults) {
        board.write(messagesName, messages);
        board.writeUsers(users);
        FaultInjectingFileSystem fileSystem(*host);
        for (const auto& [number, fault] : faults) fileSystem.failOperation(number, fault);
        testing::CapturingConsole console;
        testing::RecordingSignals signals;
        pass::runVantelos({fileSystem, console, signals});
        return std::pair{console.output, fileSystem.log()};
    };
    const auto numberOf = [](const std::vector<LoggedOperation>& log, std::uint64_t offset,
                             std::size_t size) -> std::size_t {
        for (const LoggedOperation& op : log) {
            if (op.operation == FileOperation::readAt && op.offset == offset && op.size == size) {
                return op.number;
            }
        }
        return 0;
    };
    constexpr std::uint64_t secondBlock = 402 * testing::recordWidth;
    const std::size_t blockRead =
        numberOf(runWith({}).second, secondBlock, 402 * testing::recordWidth);
    ASSERT_NE(blockRead, 0u);

    const testing::Fault refused{Refusal::ioError, {}};
    const auto [fallbackOutput, fallbackLog] = runWith({{blockRead, refused}});
    EXPECT_EQ(fallbackOutput, "3 fi\r\n2 se\r\n3 th\r\n") << "a refused block read is no failure";
    ASSERT_GT(fallbackLog.size(), blockRead);
    EXPECT_EQ(describe(fallbackLog[blockRead], "records"), "readAt records 65526 163")
        << "alone from the first record of the refused block";
    const std::size_t record450 =
        numberOf(fallbackLog, 449 * testing::recordWidth, testing::recordWidth);
    ASSERT_NE(record450, 0u);

    const auto [output, log] = runWith({{blockRead, refused}, {record450, refused}});
    EXPECT_EQ(output, "3 fi\r\n2 se\r\n" + fatalReport("Device I/O error", "0000:01C2"));
    const std::string after = board.messages();
    ASSERT_EQ(after.size(), messages.size() + 2 * testing::recordWidth) << "two copies";
    for (const std::uint32_t k : {2u, 405u}) {
        EXPECT_EQ(after[(k - 1) * testing::recordWidth + 1], '!') << "record " << k << " marked";
    }
    EXPECT_EQ(after.substr(0, messages.size()).substr(449 * testing::recordWidth, 163),
              messages.substr(449 * testing::recordWidth, 163))
        << "record 450 waiting";
    expectEveryHandleClosed(log);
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
    };
    const Row rows[] = {
        // The copy is the first write: its line is echoed before the report.
        {"short messages read-only",
         messagesName,
         {Refusal::accessDenied, Refusal::accessDenied},
         AccessMode::readOnly,
         "2 at\r\n" + fatalReport("Path/File access error", "0000:0004")},
        {"short messages on a write-protected medium",
         messagesName,
         {Refusal::writeProtected, Refusal::writeProtected},
         AccessMode::readOnly,
         "2 at\r\n" + fatalReport("Permission denied", "0000:0004")},
        {"short messages write-only",
         messagesName,
         {Refusal::sharingConflict},
         AccessMode::writeOnly,
         fatalReport("Permission denied", "0000:0001")},
        {"user file read-only",
         usersName,
         {Refusal::accessDenied, Refusal::accessDenied},
         AccessMode::readOnly,
         "2 at\r\n" + fatalReport("Path/File access error", "0000:0004")},
        // The flag cannot be set: the copy is taken back, the notice waits.
        {"user file on a write-protected medium",
         usersName,
         {Refusal::writeProtected, Refusal::writeProtected},
         AccessMode::readOnly,
         "2 at\r\n" + fatalReport("Permission denied", "0000:0004")},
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
                // Every whole record that the read returned.
                for (std::uint64_t at = op.offset;
                     at + testing::recordWidth <= op.offset + op.count;
                     at += testing::recordWidth) {
                    recordsRead.push_back(at / testing::recordWidth + 1);
                }
            }
        }
        std::vector<AccessMode> expectedModes = {AccessMode::readWrite, AccessMode::writeOnly};
        if (row.endsOpen == AccessMode::readOnly) expectedModes.push_back(AccessMode::readOnly);
        EXPECT_EQ(modes, expectedModes);
        if (row.endsOpen == AccessMode::readOnly) {
            EXPECT_EQ(recordsRead, (std::vector<std::uint64_t>{1, 2, 3, 4})) << "every record read";
        }
        expectEveryHandleClosed(log);

        // Whichever file cannot be written, the notice stays waiting.
        EXPECT_EQ(board.messages(), messages);
        EXPECT_EQ(board.users(), users);
    }
}

// Each kind of refusal at the read-write open of either data file. Only a
// refusal of access or a sharing conflict narrows the access, and the run
// goes on to the first transfer that the narrower handle cannot make; any
// other refusal ends the open at once with its code, before anything is
// written. Either way the board is left as it was.
TEST(OpenFallbackTest, OnlyARefusalOfAccessOrAConflictNarrowsAndAnyOtherEndsTheOpenAtOnce) {
    const std::string messages =
        testing::messageRecord(5, "an ordinary message") + testing::noticeRecord(" #2 at 03:00");
    const std::string users = testing::userFileBytes(3);
    struct Row {
        Refusal kind;
        bool narrows;
    };
    const Row rows[] = {
        {Refusal::accessDenied, true},       {Refusal::writeProtected, true},
        {Refusal::sharingConflict, true},    {Refusal::otherRefusal, false},
        {Refusal::notPlainFile, false},      {Refusal::missingDirectory, false},
        {Refusal::directoryFull, false},     {Refusal::diskFull, false},
        {Refusal::notReady, false},          {Refusal::mediaError, false},
        {Refusal::deviceUnavailable, false}, {Refusal::deviceFault, false},
        {Refusal::ioError, false},           {Refusal::outOfMemory, false},
        {Refusal::badPosition, false},
    };
    for (const std::string_view file : {messagesName, usersName}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(file) + ", " + std::string(testing::refusalName(row.kind)));
            testing::TempBoard board;
            board.write(messagesName, messages);
            board.writeUsers(users);
            const auto host = platform::makeHostFileSystem(board.root().string());
            FaultInjectingFileSystem fileSystem(*host);
            // Operations 1 and 2 are the location check; 3 opens the short
            // messages and 4 the user file.
            fileSystem.failOperation(file == messagesName ? 3 : 4, {row.kind, {}});
            testing::CapturingConsole console;
            testing::RecordingSignals signals;
            EXPECT_EQ(pass::runVantelos({fileSystem, console, signals}), 0);

            std::vector<AccessMode> modes;
            bool wrote = false;
            for (const LoggedOperation& op : fileSystem.log()) {
                if (op.operation == FileOperation::open && op.number > 2 &&
                    std::filesystem::path(op.path) == board.path(file)) {
                    modes.push_back(op.mode);
                }
                wrote = wrote || op.operation == FileOperation::writeAt;
            }
            if (row.narrows) {
                EXPECT_EQ(modes,
                          (std::vector<AccessMode>{AccessMode::readWrite, AccessMode::writeOnly}));
            } else {
                EXPECT_EQ(modes, std::vector<AccessMode>{AccessMode::readWrite});
                EXPECT_FALSE(wrote);
                EXPECT_EQ(console.output, fatalReport(report::failureMessage(files::failureCode(
                                                          files::Operation::open, row.kind)),
                                                      "0000:0000"));
            }
            expectEveryHandleClosed(fileSystem.log());
            EXPECT_EQ(board.messages(), messages);
            EXPECT_EQ(board.users(), users);
        }
    }
}

// Every kind of refusal that a name's look-up can give.
constexpr Refusal everyRefusal[] = {
    Refusal::missingFile,       Refusal::missingDirectory, Refusal::sharingConflict,
    Refusal::directoryFull,     Refusal::diskFull,         Refusal::writeProtected,
    Refusal::accessDenied,      Refusal::notReady,         Refusal::mediaError,
    Refusal::deviceUnavailable, Refusal::deviceFault,      Refusal::ioError,
    Refusal::outOfMemory,       Refusal::badPosition,      Refusal::notPlainFile,
    Refusal::otherRefusal,
};

// A name whose look-up is refused (the listing of its directory failed),
// with each kind, at each of the run's three look-ups: the location check's,
// the short-message file's open and the user file's. Nothing is opened or
// made under that name and nothing is written; the run ends with the open's
// code for the kind, or with the location notice during the check. On a
// board without a short-message file, none is made.
TEST(RefusedLookUpTest, NothingIsOpenedOrMadeUnderANameWhoseLookUpWasRefused) {
    const std::string messages =
        testing::messageRecord(5, "an ordinary message") + testing::noticeRecord(" #2 at 03:00");
    const std::string users = testing::userFileBytes(3);
    struct LookUp {
        const char* name;
        std::size_t number;  // counted from 1, apart from the file operations
        std::string_view file;
        std::size_t operationsBefore;  // the file operations made before it
    };
    const LookUp lookUps[] = {
        {"the location check", 1, usersName, 0},
        {"the short-message file's open", 2, messagesName, 2},
        {"the user file's open", 3, usersName, 3},
    };
    for (const bool messageFile : {true, false}) {
        for (const LookUp& lookUp : lookUps) {
            // Without a short-message file, the user file's look-up comes
            // after the clean one that made it.
            if (!messageFile && lookUp.number == 3) continue;
            for (const Refusal kind : everyRefusal) {
                SCOPED_TRACE(std::string(messageFile ? "" : "no short-message file, ") +
                             lookUp.name + ", " + std::string(testing::refusalName(kind)));
                testing::TempBoard board;
                if (messageFile) board.write(messagesName, messages);
                board.writeUsers(users);
                const auto before = board.snapshot();
                const auto host = platform::makeHostFileSystem(board.root().string());
                FaultInjectingFileSystem fileSystem(*host);
                fileSystem.refuseResolve(lookUp.number, kind);
                testing::CapturingConsole console;
                testing::RecordingSignals signals;
                EXPECT_EQ(pass::runVantelos({fileSystem, console, signals}), 0);

                EXPECT_EQ(console.output,
                          lookUp.number == 1
                              ? locationNotice
                              : fatalReport(report::failureMessage(
                                                files::failureCode(files::Operation::open, kind)),
                                            "0000:0000"));
                EXPECT_EQ(board.snapshot(), before) << "nothing made, nothing written";
                EXPECT_EQ(fileSystem.resolveCount(), lookUp.number) << "nothing looked up after";
                for (const LoggedOperation& op : fileSystem.log()) {
                    SCOPED_TRACE(describe(op, std::filesystem::path(op.path)
                                                  .lexically_relative(board.root())
                                                  .generic_string()));
                    EXPECT_NE(op.operation, FileOperation::create);
                    EXPECT_NE(op.operation, FileOperation::writeAt);
                    if (op.number > lookUp.operationsBefore) {
                        EXPECT_NE(std::filesystem::path(op.path), board.path(lookUp.file))
                            << "an operation on the refused name";
                    }
                }
                expectEveryHandleClosed(fileSystem.log());
            }
        }
    }
}

}  // namespace
}  // namespace vantelos
