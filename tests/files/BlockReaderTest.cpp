// The block in hand, as the short-message file keeps it: every record read
// from it is what a read of that record alone would return at that moment,
// whatever the file's own writes did to it.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "failure/RunFailure.h"
#include "files/ShortMessageFile.h"
#include "numbers/FailureCode.h"
#include "support/Board.h"
#include "support/FaultInjectingFileSystem.h"

namespace vantelos {
namespace {

using files::ShortMessageFile;
using files::ShortMessageRecord;
using numbers::testing::failureCodeOf;
using testing::FaultInjectingFileSystem;
using testing::FileOperation;
using testing::recordWidth;

constexpr std::string_view messagesName = "data/shortmsg.dat";

std::string bytesOf(const ShortMessageRecord& record) {
    return {record.bytes().begin(), record.bytes().end()};
}

ShortMessageRecord recordOf(const std::string& bytes) {
    ShortMessageRecord record;
    std::copy(bytes.begin(), bytes.end(), record.bytes().begin());
    return record;
}

class BlockInHandTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int k = 1; k <= 5; ++k)
            original += testing::messageRecord(5, "record " + std::to_string(k));
        original += partial;
        board.write(messagesName, original);
        file.open();
        file.recordCount();
    }

    // Record k as the file holds it now: its bytes, then zeros.
    std::string asReadAlone(std::int32_t k) const {
        std::string bytes = board.messages().substr(
            std::min<std::size_t>(static_cast<std::size_t>(k - 1) * recordWidth,
                                  board.messages().size()),
            recordWidth);
        bytes.resize(recordWidth, '\0');
        return bytes;
    }

    void expectEveryRecordAsReadAlone() {
        for (std::int32_t k = 1; k <= 9; ++k) {
            EXPECT_EQ(bytesOf(file.readRecord(k)), asReadAlone(k)) << "record " << k;
        }
    }

    std::size_t reads() const {
        std::size_t count = 0;
        for (const auto& op : fileSystem.log()) count += op.operation == FileOperation::readAt;
        return count;
    }

    const std::string partial = std::string(50, 'P');
    const std::uint64_t partialAt = 5 * recordWidth;
    std::string original;
    testing::TempBoard board;
    std::unique_ptr<platform::FileSystem> host =
        platform::makeHostFileSystem(board.root().string());
    FaultInjectingFileSystem fileSystem{*host};
    ShortMessageFile file{fileSystem};
};

// A mark, a copy over the partial last record, its undo, and a copy past the
// end cut off again, as a failed notice leaves them: the records read from
// the one block match the file after each, with no read of the file again.
TEST_F(BlockInHandTest, WritesIntoTheBlockInHandAreWhatLaterReadsReturn) {
    expectEveryRecordAsReadAlone();
    ASSERT_EQ(reads(), 1u);

    std::string marked = asReadAlone(2);
    marked[1] = '!';
    file.writeRecord(2, recordOf(marked));
    expectEveryRecordAsReadAlone();
    EXPECT_EQ(bytesOf(file.readRecord(2)), marked);

    const std::string copy = testing::messageRecord(3, "! the copy");
    file.writeRecord(6, recordOf(copy));
    expectEveryRecordAsReadAlone();
    EXPECT_EQ(bytesOf(file.readRecord(6)), copy) << "over the partial record";

    file.cutBack(original.size());
    file.writeBytes(partialAt, partial);
    expectEveryRecordAsReadAlone();
    EXPECT_EQ(bytesOf(file.readRecord(6)), partial + std::string(recordWidth - 50, '\0'))
        << "the partial record as it was";

    file.writeRecord(8, recordOf(copy));
    expectEveryRecordAsReadAlone();
    file.cutBack(original.size());
    expectEveryRecordAsReadAlone();
    EXPECT_EQ(bytesOf(file.readRecord(8)), std::string(recordWidth, '\0')) << "cut off again";

    std::string expected = original;
    expected[recordWidth + 1] = '!';
    EXPECT_EQ(board.messages(), expected);
    EXPECT_EQ(reads(), 1u) << "every record came from the block in hand";
}

// A write whose effect on the file is not known drops the block: the next
// record is read again, and is what the file then holds.
TEST_F(BlockInHandTest, AFailedWriteDropsTheBlockAndTheNextReadSeesTheFile) {
    struct Row {
        const char* name;
        std::function<void()> write;
    };
    const std::string copy = testing::messageRecord(3, "! the copy");
    const Row rows[] = {
        {"a record write that stores 21 bytes", [&] { file.writeRecord(2, recordOf(copy)); }},
        {"a write of bytes that stores 21 of them",
         [&] { file.writeBytes(recordWidth, copy.substr(0, 50)); }},
        {"a refused cut-back", [&] { file.cutBack(recordWidth); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        file.close();
        board.write(messagesName, original);
        file.open();
        file.recordCount();
        expectEveryRecordAsReadAlone();
        const std::size_t before = reads();
        fileSystem.failOperation(fileSystem.operationCount() + 1,
                                 testing::Fault{platform::Refusal::diskFull, 21});
        EXPECT_NE(failureCodeOf(row.write), 0);
        expectEveryRecordAsReadAlone();
        EXPECT_GT(reads(), before) << "read again";
    }
}

// No block reaches past the last record whose offset fits 32 bits; the
// record after it still fails with 63, before any read.
TEST_F(BlockInHandTest, NoBlockPassesTheLastAddressableRecord) {
    constexpr std::int32_t last = ShortMessageFile::lastAddressableRecord;
    EXPECT_EQ(bytesOf(file.readRecord(last - 1)), std::string(recordWidth, '\0'));
    // The read past the end comes back short, so the length follows it.
    const auto& log = fileSystem.log();
    const auto read = std::find_if(log.rbegin(), log.rend(), [](const auto& op) {
        return op.operation == FileOperation::readAt;
    });
    ASSERT_NE(read, log.rend());
    EXPECT_EQ(read->size, 2 * recordWidth) << "two records, not a block";
    EXPECT_EQ(bytesOf(file.readRecord(last)), std::string(recordWidth, '\0'));
    const std::size_t before = reads();
    EXPECT_EQ(failureCodeOf([&] { file.readRecord(last + 1); }), code::badRecordNumber);
    EXPECT_EQ(reads(), before);
}

}  // namespace
}  // namespace vantelos
