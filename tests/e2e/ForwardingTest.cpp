// Notice forwarding end to end: the built program on temporary boards, with
// the exact standard output and the exact bytes of both files afterwards.
// Every expectation is built from the inputs: the original bytes with the
// mark and the flag bit put in by hand, plus the copy built as a record.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Board.h"

namespace vantelos::testing {
namespace {

constexpr std::string_view usersName = "data/users.dat";
constexpr std::string_view messagesName = "data/shortmsg.dat";

// The notice prefix as it reads once the notice is marked.
std::string markedPrefix() { return "!" + std::string(noticePrefix.substr(1)); }

// A notice to user 1, as the board writes it, and what it must become: the
// same record marked in place, and the marked copy to `user`.
std::string notice(std::string_view rest, int textLength = -1) {
    return messageRecord(1, std::string(noticePrefix) + std::string(rest), textLength);
}
std::string markedNotice(std::string_view rest, int textLength = -1) {
    return messageRecord(1, markedPrefix() + std::string(rest), textLength);
}
std::string forwardedCopy(std::string_view rest, std::uint16_t user, int textLength = -1) {
    return messageRecord(user, markedPrefix() + std::string(rest), textLength);
}

// A user file whose bytes all differ from their neighbours and all have the
// notice-waiting bit clear, so that a bit set or a byte written anywhere
// else than intended shows.
std::string patternedUsers(std::size_t count) {
    std::string bytes(count * userWidth, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 37 + 11) & 0xFB);
    }
    return bytes;
}

std::string withFlagBitSet(std::string users, std::size_t user) {
    users.at(flagOffset(user)) = static_cast<char>(users.at(flagOffset(user)) | 4);
    return users;
}

// A user file of `length` bytes that is all hole apart from `bytes`, so that
// boards with users above 10,000 stay cheap to make.
void writeSparseUsers(const TempBoard& board, std::uint64_t length,
                      const std::vector<std::pair<std::uint64_t, char>>& bytes = {}) {
    board.writeUsers("");
    std::filesystem::resize_file(board.path(usersName), length);
    std::fstream file(board.path(usersName), std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& [offset, value] : bytes) {
        file.seekp(static_cast<std::streamoff>(offset));
        file.put(value);
    }
    ASSERT_TRUE(file.good());
}

// The fatal report line, between its two line ends, for a failure in record k.
std::string fatalReport(std::string_view message, unsigned k) {
    return testing::fatalReport(message, testing::recordAddress(k));
}

// Runs the program on the board; every run must end normally, with status 0
// and nothing on standard error.
std::string runOn(const TempBoard& board) {
    const ProgramResult result = runProgram(board.root());
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.errors, "");
    return result.output;
}

// A later run finds only marked notices and copies: it prints nothing and
// leaves every byte as it was.
void expectSecondRunIsQuiet(const TempBoard& board) {
    SCOPED_TRACE("second run");
    const auto before = board.snapshot();
    EXPECT_EQ(runOn(board), "");
    const auto after = board.snapshot();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].first, before[i].first);
        EXPECT_TRUE(sameBytes(after[i].second, before[i].second)) << before[i].first;
    }
}

const std::string plainFirst = messageRecord(7, "See you at the meeting on Friday.");
const std::string plainLast = messageRecord(3, "Thanks!");

TEST(ForwardingEndToEnd, MainExampleMarksEchoesCopiesAndFlagsUser42) {
    const std::string rest = " from user #42 from 10.0.0.7";
    TempBoard board;
    board.writeMessages({plainFirst, notice(rest), plainLast});
    const std::string users = patternedUsers(50);
    board.writeUsers(users);

    EXPECT_EQ(runOn(board), "42 f\r\n");

    std::string expectedMessages = plainFirst + notice(rest) + plainLast;
    expectedMessages[163 + 1] = '!';  // record 2's first text byte, nothing else
    expectedMessages += forwardedCopy(rest, 42);
    const std::string messages = board.messages();
    EXPECT_TRUE(sameBytes(messages, expectedMessages));
    ASSERT_EQ(messages.size(), 4 * recordWidth);
    EXPECT_EQ(hex(messages.substr(3 * recordWidth + 161)), "2A 00");
    EXPECT_EQ(messages[3 * recordWidth], notice(rest)[0]) << "textLength travels unchanged";

    std::string expectedUsers = users;
    constexpr std::size_t position = 66187;  // 42 * 1567 + 373, counted from 1
    expectedUsers[position - 1] = static_cast<char>(expectedUsers[position - 1] | 4);
    EXPECT_TRUE(sameBytes(board.users(), expectedUsers));

    expectSecondRunIsQuiet(board);
}

TEST(ForwardingEndToEnd, NearMissesAreLeftAlone) {
    const std::string number = " #2 x";
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"recipient 01 01 (user 257)", messageRecord(257, std::string(noticePrefix) + number)},
        {"recipient 02 00", messageRecord(2, std::string(noticePrefix) + number)},
        {"recipient 00 01 (user 256)", messageRecord(256, std::string(noticePrefix) + number)},
        {"prefix in lower case", messageRecord(1, "* illegal logon attempt!" + number)},
        {"prefix in capitals", messageRecord(1, "* ILLEGAL LOGON ATTEMPT!" + number)},
        {"prefix spaced otherwise", messageRecord(1, "*  Illegal logon attempt!" + number)},
        {"prefix not at the start", messageRecord(1, " * Illegal logon attempt!" + number)},
        {"marked by an earlier run", markedNotice(number)},
    };
    for (const auto& [name, record] : rows) {
        SCOPED_TRACE(name);
        TempBoard board;
        board.writeMessages({plainFirst, record});
        board.writeUsers(patternedUsers(3));
        const auto before = board.snapshot();
        EXPECT_EQ(runOn(board), "");
        EXPECT_EQ(board.snapshot(), before);
    }
}

TEST(ForwardingEndToEnd, TheLengthByteIsNeverLookedAt) {
    const std::string rest = " #2 x";
    for (const int textLength : {0, 23}) {
        SCOPED_TRACE("textLength " + std::to_string(textLength));
        TempBoard board;
        board.writeMessages({notice(rest, textLength)});
        const std::string users = patternedUsers(3);
        board.writeUsers(users);

        EXPECT_EQ(runOn(board), "2 x \r\n");
        EXPECT_TRUE(sameBytes(board.messages(),
                              markedNotice(rest, textLength) + forwardedCopy(rest, 2, textLength)));
        EXPECT_TRUE(sameBytes(board.users(), withFlagBitSet(users, 2)));
    }
}

// One notice as record 2 of a board whose users 0 to 12 exist: either it is
// forwarded to `user`, or it fails after the echo with `failure`, leaving it
// marked but neither copied nor flagged.
struct NoticeRow {
    std::string name;
    std::string rest;  // the notice text after the prefix
    std::string output;
    std::optional<std::uint16_t> user;
    std::string failure;  // the report's message when there is no user
};

void expectNoticeOutcome(const NoticeRow& row) {
    SCOPED_TRACE(row.name);
    ASSERT_LE(noticePrefix.size() + row.rest.size(), 160u);
    TempBoard board;
    board.writeMessages({plainFirst, notice(row.rest)});
    const std::string users = patternedUsers(13);
    board.writeUsers(users);

    const std::string output = runOn(board);

    std::string expectedMessages = plainFirst + markedNotice(row.rest);
    std::string expectedUsers = users;
    std::string expectedOutput = row.output;
    if (row.user) {
        expectedMessages += forwardedCopy(row.rest, *row.user);
        expectedUsers = withFlagBitSet(users, *row.user);
    } else {
        expectedOutput += fatalReport(row.failure, 2);
    }
    EXPECT_EQ(output, expectedOutput) << hex(output);
    EXPECT_TRUE(sameBytes(board.messages(), expectedMessages));
    EXPECT_TRUE(sameBytes(board.users(), expectedUsers));

    expectSecondRunIsQuiet(board);
}

// The rest of a notice that puts " #" at 1-based text position `marker`,
// followed by `after`.
std::string restWithMarkerAt(std::size_t marker, std::string_view after) {
    std::string rest(marker - 1 - noticePrefix.size(), 'x');
    return rest + " #" + std::string(after);
}

TEST(ForwardingEndToEnd, TheFirstSpaceAndNumberSignLeadsToTheUserNumber) {
    const std::vector<NoticeRow> rows = {
        {"no marker: bytes 2 to 5, read as 0", " from the console", " Ill\r\n", 0, ""},
        {"marker at 157: two bytes left", restWithMarkerAt(157, "12"), "12\r\n", 12, ""},
        {"marker at 158: one byte left", restWithMarkerAt(158, "7"), "7\r\n", 7, ""},
        {"marker at 159: nothing left, read as 0", restWithMarkerAt(159, ""), "\r\n", 0, ""},
        {"only the first of two markers", " #5 then #7", "5 th\r\n", 5, ""},
        {"a number sign without a space is no marker", " id#8 user #9", "9   \r\n", 9, ""},
    };
    for (const NoticeRow& row : rows) expectNoticeOutcome(row);
}

TEST(ForwardingEndToEnd, TheUserNumberTextDecidesBetweenCopyAndFailure) {
    const std::vector<NoticeRow> rows = {
        {"suffix that the number satisfies", " #12%x", "12%x\r\n", 12, ""},
        {"a lone percent sign", " #%", "%   \r\n", std::nullopt, "Type mismatch"},
        {"negative", " #-5 x", "-5 x\r\n", std::nullopt, "Illegal function call"},
        {"high byte 390", " #1E5", "1E5 \r\n", std::nullopt, "Illegal function call"},
        {"high byte beyond 16 bits", " #1E7", "1E7 \r\n", std::nullopt, "Overflow"},
    };
    for (const NoticeRow& row : rows) expectNoticeOutcome(row);
}

TEST(ForwardingEndToEnd, UsersAboveOneByteGetTheirTwoRecipientBytes) {
    struct Row {
        std::string rest;
        std::string output;
        std::uint16_t user;
        std::string recipient;
    };
    for (const Row& row :
         {Row{" #300", "300 \r\n", 300, "2C 01"}, Row{" #9999", "9999\r\n", 9999, "0F 27"}}) {
        SCOPED_TRACE(row.rest);
        TempBoard board;
        board.writeMessages({notice(row.rest)});
        const std::uint64_t length = (row.user + 1ull) * userWidth;
        writeSparseUsers(board, length, {{flagOffset(row.user), 0x10}});

        EXPECT_EQ(runOn(board), row.output);
        const std::string messages = board.messages();
        EXPECT_TRUE(
            sameBytes(messages, markedNotice(row.rest) + forwardedCopy(row.rest, row.user)));
        EXPECT_EQ(hex(messages.substr(recordWidth + 161)), row.recipient);

        std::string expectedUsers(length, '\0');
        expectedUsers[flagOffset(row.user)] = 0x14;
        EXPECT_TRUE(sameBytes(board.users(), expectedUsers));
    }
}

TEST(ForwardingEndToEnd, ThreeNoticesAmongSevenRecordsGoToEightNineAndTen) {
    const std::vector<std::string> rests = {" #3 a", " #11 b", " #6 c"};
    const std::string older = markedNotice(" #4 z");
    TempBoard board;
    board.writeMessages({plainFirst, notice(rests[0]), messageRecord(1, "Hello, sysop."),
                         notice(rests[1]), older, notice(rests[2]), plainLast});
    const std::string users = patternedUsers(12);
    board.writeUsers(users);

    EXPECT_EQ(runOn(board), "3 a \r\n11 b\r\n6 c \r\n");
    EXPECT_TRUE(sameBytes(board.messages(),
                          plainFirst + markedNotice(rests[0]) + messageRecord(1, "Hello, sysop.") +
                              markedNotice(rests[1]) + older + markedNotice(rests[2]) + plainLast +
                              forwardedCopy(rests[0], 3) + forwardedCopy(rests[1], 11) +
                              forwardedCopy(rests[2], 6)));
    EXPECT_TRUE(
        sameBytes(board.users(), withFlagBitSet(withFlagBitSet(withFlagBitSet(users, 3), 11), 6)));

    expectSecondRunIsQuiet(board);
}

TEST(ForwardingEndToEnd, APartialLastRecordDecidesWhereTheFirstCopyGoes) {
    struct Row {
        std::size_t length;      // six whole records and a partial one
        std::size_t copyOffset;  // where the first copy starts
    };
    // 1000 / 163 = 6.13..: the copy is record 7 and replaces the 22 trailing
    // bytes. 1100 / 163 = 6.75..: the copy is record 8, past a 41-byte gap
    // that the program does not write, which reads as zeros here. Half a
    // record is the border: 81 trailing bytes are covered, 82 are kept.
    for (const Row& row : {Row{1000, 978}, Row{1059, 978}, Row{1060, 1141}, Row{1100, 1141}}) {
        SCOPED_TRACE("file of " + std::to_string(row.length) + " bytes");
        const std::string rest = " #4 x";
        std::string original;
        std::string marked;
        for (int k = 1; k <= 6; ++k) {
            const std::string record = messageRecord(static_cast<std::uint16_t>(k + 1), "msg");
            original += k == 2 ? notice(rest) : record;
            marked += k == 2 ? markedNotice(rest) : record;
        }
        const std::string trailing(row.length - original.size(), 'T');
        TempBoard board;
        board.write(messagesName, original + trailing);
        const std::string users = patternedUsers(5);
        board.writeUsers(users);

        EXPECT_EQ(runOn(board), "4 x \r\n");
        std::string expected = marked + trailing;
        expected.resize(row.copyOffset, '\0');
        expected += forwardedCopy(rest, 4);
        EXPECT_TRUE(sameBytes(board.messages(), expected));
        EXPECT_EQ(board.messages().size(), row.copyOffset + recordWidth);
        EXPECT_TRUE(sameBytes(board.users(), withFlagBitSet(users, 4)));
    }
}

TEST(ForwardingEndToEnd, OnlyTheNoticeWaitingBitOfTheFlagByteIsSet) {
    const std::vector<std::pair<int, int>> rows = {{0, 4}, {4, 4}, {59, 63}, {255, 255}};
    for (const auto& [before, after] : rows) {
        SCOPED_TRACE("flag byte " + std::to_string(before));
        TempBoard board;
        board.writeMessages({notice(" #2")});
        std::string users = userFileBytes(4);
        users[flagOffset(2)] = static_cast<char>(before);
        board.writeUsers(users);

        EXPECT_EQ(runOn(board), "2   \r\n");
        users[flagOffset(2)] = static_cast<char>(after);
        EXPECT_TRUE(sameBytes(board.users(), users));
    }
}

// Single precision cannot hold the flag position of user 11000: it would
// land on byte 371 of that user's record. The bit goes to the exact byte.
TEST(ForwardingEndToEnd, AUserAbove10706GetsTheExactFlagByte) {
    constexpr std::uint16_t user = 11000;
    const std::uint64_t exact = flagOffset(user);
    // The 1-based position as single precision holds it, as an offset.
    const auto rounded = static_cast<std::uint64_t>(static_cast<float>(user * 1567.0 + 373.0)) - 1;
    ASSERT_EQ(exact, 17237372u);
    ASSERT_EQ(rounded, exact - 1);

    TempBoard board;
    board.writeMessages({notice(" #11E3")});
    const std::uint64_t length = (user + 1ull) * userWidth;
    writeSparseUsers(board, length, {{rounded, 0x21}, {exact, 0x40}});

    EXPECT_EQ(runOn(board), "11E3\r\n");
    const std::string messages = board.messages();
    EXPECT_TRUE(sameBytes(messages, markedNotice(" #11E3") + forwardedCopy(" #11E3", user)));
    EXPECT_EQ(hex(messages.substr(recordWidth + 161)), "F8 2A");

    std::string expectedUsers(length, '\0');
    expectedUsers[rounded] = 0x21;
    expectedUsers[exact] = 0x44;
    EXPECT_TRUE(sameBytes(board.users(), expectedUsers));
}

// A number that is not whole makes the low byte from m rounded, ties to
// even; the flag goes to the user so addressed, never into the middle of a
// record at m * 1567 + 373.
TEST(ForwardingEndToEnd, ANumberThatIsNotWholeFlagsTheUserTheCopyIsAddressedTo) {
    const std::vector<std::pair<std::string, std::uint16_t>> rows = {{" #2.5", 2}, {" #3.5", 4}};
    for (const auto& [rest, user] : rows) {
        SCOPED_TRACE(rest);
        TempBoard board;
        board.writeMessages({notice(rest)});
        const std::string users = patternedUsers(5);
        board.writeUsers(users);

        EXPECT_EQ(runOn(board), rest.substr(2) + " \r\n");
        EXPECT_TRUE(sameBytes(board.messages(), markedNotice(rest) + forwardedCopy(rest, user)));
        EXPECT_TRUE(sameBytes(board.users(), withFlagBitSet(users, user)));
    }
}

// A user whose flag byte lies at or past the end of the user file does not
// exist: the copy is still appended, and the user file never grows.
TEST(ForwardingEndToEnd, AUserPastTheEndOfTheUserFileGetsTheCopyButNoFlag) {
    const std::size_t flag = flagOffset(42);
    struct Row {
        std::string name;
        std::size_t length;
        bool flagExists;
    };
    const std::vector<Row> rows = {
        {"empty user file", 0, false},
        {"three users", 3 * userWidth, false},
        {"file ends right before the flag byte", flag, false},
        {"the flag byte is the last byte", flag + 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempBoard board;
        board.writeMessages({notice(" #42")});
        const std::string users = patternedUsers(43).substr(0, row.length);
        board.writeUsers(users);

        EXPECT_EQ(runOn(board), "42  \r\n");
        EXPECT_TRUE(sameBytes(board.messages(), markedNotice(" #42") + forwardedCopy(" #42", 42)));
        EXPECT_TRUE(sameBytes(board.users(), row.flagExists ? withFlagBitSet(users, 42) : users));
    }
}

TEST(ForwardingEndToEnd, ANoticeNamingUserOneIsForwardedOnceOnly) {
    TempBoard board;
    board.writeMessages({notice(" #1 again")});
    const std::string users = patternedUsers(2);
    board.writeUsers(users);

    EXPECT_EQ(runOn(board), "1 ag\r\n");
    const std::string messages = board.messages();
    EXPECT_TRUE(sameBytes(messages, markedNotice(" #1 again") + forwardedCopy(" #1 again", 1)));
    EXPECT_EQ(hex(messages.substr(recordWidth + 161)), "01 00");
    EXPECT_TRUE(sameBytes(board.users(), withFlagBitSet(users, 1)));

    expectSecondRunIsQuiet(board);
}

}  // namespace
}  // namespace vantelos::testing
