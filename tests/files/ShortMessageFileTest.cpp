/*
 * Runs ShortMessageFile against data/shortmsg.dat in a temporary board directory and checks the
 * record layout, the size limits, and what reads and writes leave behind. The fixture makes the
 * board, then a host file system rooted in it, then a file object that openFile replaces at each
 * call. Where a test needs given contents, it writes or resizes the file on disk first, opens it,
 * and compares returned values or the bytes on disk. Refusals arrive as RunFailure exceptions,
 * which failureOf turns into plain codes.
 */
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "failure/RunFailure.h"
#include "files/ShortMessageFile.h"
#include "support/Board.h"

namespace vantelos {
namespace {

using files::ShortMessageFile;
using files::ShortMessageRecord;
using testing::TempBoard;

class ShortMessageFileTest : public ::testing::Test {
protected:
    // Builds and opens a fresh object. The assignment destroys the one from an earlier call, so a
    // reference returned before must not be used again; the file on disk keeps its contents.
    ShortMessageFile& openFile() {
        file_ = std::make_unique<ShortMessageFile>(*fileSystem_);
        file_->open();
        return *file_;
    }

    // Gives the code of the RunFailure that the action raises, or 0 when it returns, so 0 in a
    // table means success. Other exception types pass through and fail the test.
    static int failureOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const RunFailure& failure) {
            return failure.code();
        }
        return 0;
    }

    TempBoard board_;
    // Must stay below board_, whose root it needs, and above file_: members are destroyed in
    // reverse, so the file object goes before the file system it was built on.
    std::unique_ptr<platform::FileSystem> fileSystem_ =
        platform::makeHostFileSystem(board_.root().string());
    std::unique_ptr<ShortMessageFile> file_;
};

TEST_F(ShortMessageFileTest, FieldsAreViewsOntoTheRecordsBytes) {
    ShortMessageRecord record;
    // Byte 0 is the length, bytes 1 to 160 the text, bytes 161 and 162 the recipient. The marks
    // sit on the edges of the fields, so a field shifted by one byte would show.
    record.bytes()[0] = 7;
    record.bytes()[1] = 'A';
    record.bytes()[160] = 'Z';
    record.bytes()[161] = 0x2A;
    record.bytes()[162] = 0x01;
    EXPECT_EQ(record.textLength(), 7);
    EXPECT_EQ(record.text().front(), 'A');
    EXPECT_EQ(record.text().back(), 'Z');
    EXPECT_EQ(record.recipient()[0], 0x2A);
    EXPECT_EQ(record.recipient()[1], 0x01);
    // Now the other direction: if text() gave a copy, byte 1 would still be 'A'.
    record.text()[0] = '!';
    EXPECT_EQ(record.bytes()[1], '!');
}

TEST_F(ShortMessageFileTest, FieldAssignmentCopiesPadsAndDrops) {
    struct Case {
        const char* name;
        std::string value;
        bool intoText;
        std::string expectedField;
    };
    // The recipient may hold a zero byte, so that case gives its size of 2 explicitly; a plain
    // literal would end at the zero.
    const Case cases[] = {
        {"shorter text", "hello", true, "hello" + std::string(155, ' ')},
        {"exact text", std::string(160, 'x'), true, std::string(160, 'x')},
        {"longer text", std::string(160, 'y') + "zz", true, std::string(160, 'y')},
        {"shorter recipient", "\x05", false, "\x05 "},
        {"exact recipient", std::string("\x2A\x00", 2), false, std::string("\x2A\x00", 2)},
        {"longer recipient", "abc", false, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortMessageRecord record;
        // A filler that occurs in none of the values, so a byte that was not assigned can be told
        // from a padding blank.
        record.bytes().fill(0xEE);
        if (c.intoText) {
            files::assignField(record.text(), c.value);
        } else {
            files::assignField(record.recipient(), c.value);
        }
        const auto& bytes = record.bytes();
        const std::string all(bytes.begin(), bytes.end());
        const std::string text = all.substr(1, 160);
        const std::string recipient = all.substr(161, 2);
        EXPECT_EQ(all[0], '\xEE') << "the length byte is never touched";
        EXPECT_EQ(c.intoText ? text : recipient, c.expectedField);
        // The field that was not assigned must still be all filler, which catches a long value
        // running over: the "zz" after 160 text bytes would land in the recipient.
        EXPECT_EQ(c.intoText ? recipient : text, std::string(c.intoText ? 2 : 160, '\xEE'));
    }
}

TEST_F(ShortMessageFileTest, OpenCreatesAMissingFileEmpty) {
    ShortMessageFile& file = openFile();
    EXPECT_TRUE(board_.exists("data/shortmsg.dat"));
    EXPECT_EQ(file.lengthInBytes(), 0);
}

TEST_F(ShortMessageFileTest, RecordCountKeepsTheFractionOfAPartialRecord) {
    // The count as the board's sysop would see it printed, to six decimals.
    struct Case {
        std::uintmax_t length;
        const char* count;
    };
    const Case cases[] = {
        {0, "0.000000"},
        {162, "0.993865"},
        {163, "1.000000"},
        {1000, "6.134969"},
        {1100, "6.748466"},
        {1630, "10.000000"},
        // Rounds up to a whole record in single precision.
        {21'364'898, "131073.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // resize_file needs an existing file, so an empty one is written first and then stretched
        // to the wanted length.
        board_.write("data/shortmsg.dat", "");
        std::filesystem::resize_file(board_.path("data/shortmsg.dat"), c.length);
        const float count = openFile().recordCount();
        char printed[32];
        std::snprintf(printed, sizeof printed, "%.6f", static_cast<double>(count));
        EXPECT_STREQ(printed, c.count);
        // Six decimals can hide a difference in the last bits, so the value is also compared
        // exactly: divided as a double, then rounded once more to a single.
        EXPECT_EQ(count, static_cast<float>(static_cast<double>(c.length) / 163.0));
    }
}

TEST_F(ShortMessageFileTest, LengthOf2To31BytesOrMoreIsRefused) {
    board_.write("data/shortmsg.dat", "");
    std::filesystem::resize_file(board_.path("data/shortmsg.dat"), 0x8000'0000ULL);
    // Opening succeeds even at 2^31 bytes; the refusal comes when the length is asked for.
    ShortMessageFile& file = openFile();
    EXPECT_EQ(failureOf([&] { file.lengthInBytes(); }), code::badRecordNumber);

    std::filesystem::resize_file(board_.path("data/shortmsg.dat"), 0x7FFF'FFFFULL);
    EXPECT_EQ(openFile().lengthInBytes(), 0x7FFF'FFFF);
}

TEST_F(ShortMessageFileTest, TheFileNeverGrowsPast2To31MinusOneBytes) {
    // The last record that still ends inside 2^31 - 1 bytes is written; the
    // one after it is refused as the host's full disk would refuse it.
    board_.write("data/shortmsg.dat", "");
    // 13,174,745 whole records take 2,147,483,435 bytes, which leaves a partial record of 65 bytes
    // at the end.
    std::filesystem::resize_file(board_.path("data/shortmsg.dat"), 2'147'483'500ULL);
    ShortMessageFile& file = openFile();
    // Singles of this size are 1 apart, so the count of about 13,174,745.4 comes out whole and the
    // next record is 13,174,746. It starts on the partial record and ends at byte 2,147,483,598;
    // one more would need 2,147,483,761.
    const float next = file.recordCount() + 1.0f;
    const auto k = static_cast<std::int32_t>(next);
    ASSERT_EQ(k, 13'174'746);
    file.writeRecord(k, ShortMessageRecord{});
    EXPECT_EQ(std::filesystem::file_size(board_.path("data/shortmsg.dat")), 2'147'483'598ULL);
    EXPECT_EQ(failureOf([&] { file.writeRecord(k + 1, ShortMessageRecord{}); }), code::diskFull);
    EXPECT_EQ(std::filesystem::file_size(board_.path("data/shortmsg.dat")), 2'147'483'598ULL);
}

TEST_F(ShortMessageFileTest, ReadingFillsWithZerosAtAndPastTheEnd) {
    const std::string first = testing::messageRecord(3, "first");
    // The file is 170 bytes long: record 2 has only 7 of its 163 bytes, and record 3 would start
    // at offset 326, past the end.
    board_.write("data/shortmsg.dat", first + "partial");
    ShortMessageFile& file = openFile();

    const auto bytesOf = [](const ShortMessageRecord& record) {
        return std::string(record.bytes().begin(), record.bytes().end());
    };
    EXPECT_EQ(bytesOf(file.readRecord(1)), first);
    EXPECT_EQ(bytesOf(file.readRecord(2)), "partial" + std::string(163 - 7, '\0'));
    EXPECT_EQ(bytesOf(file.readRecord(3)), std::string(163, '\0'));
}

TEST_F(ShortMessageFileTest, RecordNumberBounds) {
    board_.write("data/shortmsg.dat", testing::messageRecord(3, "x"));
    ShortMessageFile& file = openFile();
    file.lengthInBytes();
    struct Case {
        std::int32_t k;
        int readFailure;
        int writeFailure;
    };
    // Record k starts at offset (k - 1) * 163. For 26,349,493 that is 4,294,967,196, just inside
    // 32 unsigned bits, and reading there merely gives zeros; the next record would start at
    // 4,294,967,359.
    const Case cases[] = {
        {0, code::badRecordNumber, code::badRecordNumber},
        {-1, code::badRecordNumber, code::badRecordNumber},
        // Its offset still fits 32 bits, but writing there would grow the
        // file past what the host can hold.
        {26'349'493, 0, code::diskFull},
        {26'349'494, code::badRecordNumber, code::badRecordNumber},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        EXPECT_EQ(failureOf([&] { file.readRecord(c.k); }), c.readFailure);
        EXPECT_EQ(failureOf([&] { file.writeRecord(c.k, ShortMessageRecord{}); }), c.writeFailure);
    }
    EXPECT_EQ(board_.messages(), testing::messageRecord(3, "x"))
        << "no failed write changes the file";
}

TEST_F(ShortMessageFileTest, AWrittenRecordReadsBackAndChangingTheValueAfterwardsChangesNothing) {
    board_.write("data/shortmsg.dat",
                 testing::messageRecord(3, "one") + testing::messageRecord(4, "two"));
    ShortMessageFile& file = openFile();
    file.recordCount();
    ShortMessageRecord record = file.readRecord(2);
    files::assignField(record.text(), "changed");
    const std::string changed(record.bytes().begin(), record.bytes().end());
    file.writeRecord(4, record);  // past the end, leaving record 3 as a gap
    // The write past the end moves the known length from 326 to 652 bytes, before the file is
    // closed.
    EXPECT_EQ(file.knownLength(), 4u * 163);
    // Alters only the value in memory; the comparison with the earlier copy below would fail if
    // the file still drew on this record.
    files::assignField(record.text(), "never written");
    file.close();

    const std::string after = board_.messages();
    ASSERT_EQ(after.size(), 4u * 163);
    EXPECT_EQ(after.substr(0, 326),
              testing::messageRecord(3, "one") + testing::messageRecord(4, "two"));
    EXPECT_EQ(after.substr(326, 163), std::string(163, '\0'));
    EXPECT_EQ(after.substr(489), changed);

    // Reading through a new object shows that the record comes from the disk and not from anything
    // the first object held.
    ShortMessageFile& again = openFile();
    const ShortMessageRecord readBack = again.readRecord(4);
    EXPECT_EQ(std::string(readBack.bytes().begin(), readBack.bytes().end()), changed);
}

}  // namespace
}  // namespace vantelos
