#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "failure/RunFailure.h"
#include "files/BoardFile.h"
#include "files/ShortMessageFile.h"
#include "files/UserFile.h"
#include "support/Board.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/RefusalName.h"

namespace vantelos {
namespace {

using platform::AccessMode;
using platform::Refusal;

// What the first open of an update meets decides what is tried next: a
// refusal of access or a sharing conflict falls back to writing only, while
// anything else fails at once.
TEST(BoardFileTest, OnlyARefusalOfAccessTriesANarrowerOpen) {
    struct Case {
        Refusal first;
        std::vector<AccessMode> opens;
        std::optional<int> code;  // the failure raised, if any
    };
    const Case cases[] = {
        {Refusal::accessDenied, {AccessMode::readWrite, AccessMode::writeOnly}, {}},
        {Refusal::sharingConflict, {AccessMode::readWrite, AccessMode::writeOnly}, {}},
        {Refusal::writeProtected, {AccessMode::readWrite, AccessMode::writeOnly}, {}},
        {Refusal::notPlainFile, {AccessMode::readWrite}, 75},
        {Refusal::ioError, {AccessMode::readWrite}, 57},
        // Too many open files, a call the file system does not offer, an
        // unknown error: a narrower open would meet it just the same.
        {Refusal::otherRefusal, {AccessMode::readWrite}, 75},
        {Refusal::outOfMemory, {AccessMode::readWrite}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(testing::refusalName(c.first)));
        testing::TempBoard board;
        board.writeUsers("u");
        auto host = platform::makeHostFileSystem(board.root().string());
        testing::FaultInjectingFileSystem fileSystem(*host);
        fileSystem.failOperation(1, testing::Fault{c.first, {}});
        files::BoardFile file(fileSystem);
        std::optional<int> raised;
        try {
            file.openForUpdate("data\\users.dat");
        } catch (const RunFailure& failure) {
            raised = failure.code();
        }
        EXPECT_EQ(raised, c.code);
        std::vector<AccessMode> opens;
        for (const testing::LoggedOperation& op : fileSystem.log()) opens.push_back(op.mode);
        EXPECT_EQ(opens, c.opens);
    }
}

// A read that comes back short is the end of the file only where the file
// ends: its length is taken then, and a read that stopped inside the file
// fails with 57 (a flag byte read as missing would be skipped for good). A
// whole read takes no length. The short messages are read here as an undo
// reads the bytes a copy covers: one read, through the same step as every
// other read of the file.
TEST(BoardFileTest, AShortReadIsTheEndOnlyWhereTheFileEnds) {
    const std::string users = testing::userFileBytes(2);
    const std::string messages =
        testing::messageRecord(3, "first") + testing::messageRecord(4, "second") + "partial";
    struct Case {
        const char* name;
        bool userFile;
        std::int32_t at;  // the flag byte's position, or the record number
        std::optional<testing::Fault> read;
        std::optional<Refusal> length;
        std::optional<int> code;
        std::size_t lengths;  // how many times the length is taken
    };
    const std::int32_t lastByte = static_cast<std::int32_t>(users.size());
    const Case cases[] = {
        {"a flag byte inside the file, whole", true, 5, {}, {}, {}, 0},
        {"a flag byte inside the file, read as nothing",
         true,
         5,
         testing::Fault{Refusal::none, 0},
         {},
         57,
         1},
        {"the last byte, read as nothing",
         true,
         lastByte,
         testing::Fault{Refusal::none, 0},
         {},
         57,
         1},
        {"a flag byte past the end", true, lastByte + 1, {}, {}, {}, 1},
        {"a flag byte past the end, its length refused",
         true,
         lastByte + 1,
         {},
         Refusal::writeProtected,
         70,
         1},
        {"a record, whole", false, 1, {}, {}, {}, 0},
        {"a record inside the file, read short",
         false,
         1,
         testing::Fault{Refusal::none, 100},
         {},
         57,
         1},
        {"a record whose end is the partial record, read short",
         false,
         2,
         testing::Fault{Refusal::none, 100},
         {},
         57,
         1},
        {"the partial last record", false, 3, {}, {}, {}, 1},
        {"a record past the end", false, 4, {}, {}, {}, 1},
        {"the partial last record, its length refused", false, 3, {}, Refusal::ioError, 57, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempBoard board;
        board.writeUsers(users);
        board.write("data/shortmsg.dat", messages);
        auto host = platform::makeHostFileSystem(board.root().string());
        testing::FaultInjectingFileSystem fileSystem(*host);
        // Operation 1 opens the file, 2 reads, 3 takes the length.
        if (c.read) fileSystem.failOperation(2, *c.read);
        if (c.length) fileSystem.failOperation(3, {*c.length, {}});
        files::UserFile userFile(fileSystem);
        files::ShortMessageFile messageFile(fileSystem);
        std::optional<int> raised;
        try {
            if (c.userFile) {
                userFile.open();
                const std::optional<std::uint8_t> byte = userFile.readByte(c.at);
                EXPECT_EQ(byte.has_value(), c.at <= lastByte);
            } else {
                messageFile.open();
                const std::size_t from = static_cast<std::size_t>(c.at - 1) * 163;
                const std::string expected =
                    from < messages.size() ? messages.substr(from, 163) : "";
                EXPECT_EQ(messageFile.readBytes(from, 163), expected);
            }
        } catch (const RunFailure& failure) {
            raised = failure.code();
        }
        EXPECT_EQ(raised, c.code);
        std::size_t lengths = 0;
        for (const testing::LoggedOperation& op : fileSystem.log()) {
            if (op.operation == testing::FileOperation::length) ++lengths;
        }
        EXPECT_EQ(lengths, c.lengths);
    }
}

// A block that comes back short inside the file is no end of it either: the
// records are then read alone, each as a read of it alone gives it.
TEST(BoardFileTest, ABlockReadShortInsideTheFileGivesWayToRecordsAlone) {
    const std::string messages = testing::messageRecord(3, "first") +
                                 testing::messageRecord(4, "second") +
                                 testing::messageRecord(5, "third");
    testing::TempBoard board;
    board.writeUsers(testing::userFileBytes(1));
    board.write("data/shortmsg.dat", messages);
    auto host = platform::makeHostFileSystem(board.root().string());
    testing::FaultInjectingFileSystem fileSystem(*host);
    // Operation 1 opens the file, 2 reads the block, 3 takes the length.
    fileSystem.failOperation(2, testing::Fault{Refusal::none, 200});
    files::ShortMessageFile messageFile(fileSystem);
    messageFile.open();
    for (std::int32_t k = 1; k <= 3; ++k) {
        const auto& bytes = messageFile.readRecord(k).bytes();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
                  messages.substr(static_cast<std::size_t>(k - 1) * 163, 163));
    }
    const auto& log = fileSystem.log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[2].operation, testing::FileOperation::length);
    for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(log[i].size, 163u) << "record " << i - 2;
}

}  // namespace
}  // namespace vantelos
