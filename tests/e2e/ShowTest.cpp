// vantelos-show end to end: its predictions checked against what a real run
// then does on the same board, that it never writes, and its command line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Account.h"
#include "support/Board.h"
#include "support/Json.h"

namespace vantelos::testing {
namespace {

namespace fs = std::filesystem;

// Relative to the board's main directory and in lower case. Tests that need another spelling write
// the path out themselves; where the file keeps this one, vantelos-show's output is compared with
// these names directly.
constexpr std::string_view usersName = "data/users.dat";
constexpr std::string_view messagesName = "data/shortmsg.dat";

// The checks here do not end the test: after a failed one the output is still parsed and returned.
// Status 0 is expected even for a board whose run would stop or be refused, since the forecast
// itself succeeded; only --check turns a foreseen stop into status 3.
Json showJson(const fs::path& board) {
    const ProgramResult shown = runShow(board, {"--json"});
    EXPECT_EQ(shown.exitStatus, 0) << shown.errors;
    EXPECT_EQ(shown.errors, "");
    return parseJson(shown.output);
}

// The notice prefix as it reads once a run has handled the record: the first character of the text
// is overwritten with '!' and the rest stays. Copies carry it too, because a copy is taken after
// the mark.
std::string markedPrefix() { return "!" + std::string(noticePrefix.substr(1)); }

// ------------------------------------------------------------ generated boards

// The texts after the notice prefix: good numbers, users past the end of a
// small user file, each bad number, no marker, a marker at the very end,
// control bytes in the echo.
const std::vector<std::string> noticeTails = {
    " User #7   password failed",
    " User #23  at node 2",
    " User #0   ",
    " User #1   names the sysop",
    " User #999 is past the end",
    " User #65535",
    " User #2.5 is not whole",
    " User #12%x suffix",
    " User #-5 x",
    " User #1E5 ",
    " User #1E7 ",
    " User #%   ",
    " User #9E99",
    " no marker at all",
    " two #3    and #4   ",
    " a sign#5 without a space, then #6   ",
    std::string(" User #4\r\n\x1b"),
    std::string(" User #\x9b") + "2" + std::string(1, '\0') + "x",
    std::string(133, '.') + " #",   // the marker in bytes 159 and 160
    std::string(132, '.') + " #9",  // the cut holds one byte
};

// The exact bytes of the two files. A missing short-message file is kept apart from an empty one
// because the forecast names it null and the run has to create it; `messages` is then left empty,
// so size comparisons against 0 bytes still hold.
struct GeneratedBoard {
    std::string messages;
    std::string users;
    bool messagesMissing = false;
};

// Draws one board from the shared generator. Every draw moves the generator on, so adding,
// removing or reordering a pick changes this board and the ones after it, and with them the
// outcome counts that the caller checks at the end.
GeneratedBoard generate(std::mt19937& random) {
    // Gives 0 to n - 1, so n must be at least 1: with 0 the upper bound would wrap round to the
    // largest size_t.
    auto pick = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    GeneratedBoard board;
    // Whole user records, then at times part of one more: short of the flag
    // byte, just holding it, or past it.
    const std::size_t userCount = pick(40);
    // Two of the five entries are 0, so about two files in five end on a whole record. The flag
    // byte is at offset 372 of a record: 372 extra bytes end right before it, 373 end with it, and
    // 900 go well past it.
    const std::size_t tails[] = {0, 0, 372, 373, 900};
    board.users.assign(userCount * userWidth + tails[pick(5)], '\0');
    // Fills the file with varied bytes so that a write in the wrong place shows. The mask FB
    // clears the bit of value 4, so no user starts out flagged. User 0's flag byte, i = 372, gives
    // 13775, whose low byte CF becomes CB; setting the flag must give CF again and keep the other
    // bits.
    for (std::size_t i = 0; i < board.users.size(); ++i) {
        board.users[i] = static_cast<char>((i * 37 + 11) & 0xFB);
    }
    // Walks the flag bytes that lie inside the file, a partial record's included. With two users
    // and 373 extra bytes it reaches u = 2, whose flag byte is the last byte of the file; with 372
    // it stops after u = 1. About one flag in five is set in advance, to produce the "already-set"
    // forecasts.
    for (std::size_t u = 0; u * userWidth + 372 < board.users.size(); ++u) {
        if (pick(5) == 0)
            board.users[flagOffset(u)] = static_cast<char>(board.users[flagOffset(u)] | 4);
    }

    // About one board in twelve has no short-message file. The early return leaves `messages`
    // empty, which is also what the file must hold after the run has created it.
    board.messagesMissing = pick(12) == 0;
    if (board.messagesMissing) return board;
    const std::size_t records = pick(30);
    for (std::size_t k = 0; k < records; ++k) {
        // Out of eight draws, three give a record with the notice prefix, one a handled notice,
        // one a copy, one a near miss, and the two left to the default an ordinary message.
        // Notices are kept frequent so that many boards hold several of them and a stop often
        // leaves others waiting behind it.
        switch (pick(8)) {
            case 0:
            case 1:
            case 2: {
                // One notice in four gets an explicit length from 0 to 160, the width of the text
                // field, whatever its text really measures; the others pass -1. The forecast and
                // the run must agree on such records as well.
                const int length = pick(4) == 0 ? static_cast<int>(pick(161)) : -1;
                board.messages += messageRecord(
                    1, std::string(noticePrefix) + noticeTails[pick(noticeTails.size())], length);
                break;
            }
            case 3:
                board.messages += messageRecord(1, markedPrefix() + " User #7   handled");
                break;
            case 4:
                // Copies go to users 2 to 71, never to user 1, whose marked records count as
                // handled notices instead.
                board.messages += messageRecord(static_cast<std::uint16_t>(2 + pick(70)),
                                                markedPrefix() + " User #8   copy");
                break;
            case 5:  // another letter case, or to user 257: no notice
                // User 257 is stored as the two bytes 1 and 1, low byte first. Code that looked at
                // the low byte alone would take such a record for one addressed to user 1.
                board.messages +=
                    messageRecord(pick(2) ? 1 : 257, pick(2) ? "* illegal logon attempt! #5   "
                                                             : "* Illegal logon attempt! #5   ");
                break;
            default:
                board.messages += messageRecord(static_cast<std::uint16_t>(pick(90)),
                                                "Are you coming on Friday?");
        }
    }
    // A partial record at the end, at times one that begins as a notice.
    if (pick(3) == 0) {
        // Keeps 1 to 162 bytes of a 163-byte record, so what is added is never empty and never
        // whole. The cut may fall inside the prefix, the text or the user number.
        std::string partial = noticeRecord(" User #3   ").substr(0, 1 + pick(162));
        board.messages += partial;
    }
    return board;
}

// Writes as a file write at an offset does: bytes between the old end and the offset become zeros.
// A 752-byte file given a 163-byte record at 815 grows to 978 bytes, with 63 zeros from 752 to
// 814. Where the file already reaches the offset, the old bytes are overwritten in place.
void writeBytesAt(std::string& file, std::size_t offset, std::string_view bytes) {
    if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size(), '\0');
    file.replace(offset, bytes.size(), bytes);
}

// The board and console output that the forecast says the run will leave.
struct Expected {
    // These start as the generated files and are changed notice by notice, so each step sees what
    // the earlier ones did, just as the run does.
    std::string messages;
    std::string users;
    std::string output;
};

// Replays the forecast on the generated bytes, using only what the JSON says, so that a wrong copy
// number, flag or outcome shows up as a difference from the real run. The notices must come in
// file order, because copies are appended and the first stop ends the replay.
Expected applyForecast(const GeneratedBoard& board, const Json& shown) {
    Expected expected{board.messages, board.users, ""};
    for (const Json& notice : shown["notices"].items) {
        // Handled notices and copies are listed in the JSON too, but the run leaves them alone. A
        // waiting notice with the outcome "wait" lies behind a stop and is not reached, so it adds
        // neither a change nor a line.
        if (notice["kind"].text != "waiting") continue;
        const std::string& outcome = notice["outcome"].text;
        if (outcome == "wait") continue;
        const auto k = static_cast<std::size_t>(notice["record"].integer());
        // Record numbers start at 1 and a record is 163 bytes wide, so record 5 starts at offset
        // 652.
        const std::size_t at = (k - 1) * recordWidth;
        // The text begins at the record's second byte, so this replaces its first character. It is
        // done for a stop as well: a notice whose number is bad is marked and echoed before the
        // run ends on it.
        expected.messages[at + 1] = '!';
        // The JSON carries the echo as code points, one for each byte, so it has to be turned back
        // into bytes before it can be compared with the console output.
        expected.output += codePointsAsBytes(notice["echo"].text) + "\r\n";
        if (outcome == "stop") {
            expected.output +=
                fatalReport(notice["message"].text, recordAddress(static_cast<std::uint32_t>(k)));
            // Nothing behind a stop takes effect: no copy is made for this notice, and the later
            // ones wait for another run.
            break;
        }
        // Taken after the mark, so the copy carries the '!' and cannot be read as a waiting notice
        // by a later run.
        std::string copy = expected.messages.substr(at, recordWidth);
        const auto user = static_cast<std::size_t>(notice["copyTo"].integer());
        // The last two bytes of a record hold the user number, low byte first: user 7 gives 07 00,
        // and user 999 gives E7 03.
        copy[161] = static_cast<char>(user & 0xFF);
        copy[162] = static_cast<char>(user >> 8);
        writeBytesAt(expected.messages,
                     static_cast<std::size_t>(notice["copyRecord"].integer() - 1) * recordWidth,
                     copy);
        // The flag comes after the copy, and `expected.users` carries the flags set so far. That
        // is why a second notice to the same user must be forecast as "already-set" even when the
        // flag was clear in the file at the start.
        const std::string& flag = notice["flag"].text;
        if (flag == "set") {
            // `at` throws if the forecast claims a flag beyond the end of the file, so such a
            // claim fails the test instead of reading outside the string.
            EXPECT_EQ(expected.users.at(flagOffset(user)) & 4, 0) << "flag of user " << user;
            expected.users[flagOffset(user)] =
                static_cast<char>(expected.users[flagOffset(user)] | 4);
        } else if (flag == "already-set") {
            EXPECT_NE(expected.users.at(flagOffset(user)) & 4, 0) << "flag of user " << user;
        } else {
            // Any other word in the JSON fails here. For "past-end" the user file must stay as it
            // is: the copy is made, but there is no byte to flag and the file is not made longer.
            EXPECT_EQ(flag, "past-end");
            EXPECT_GE(flagOffset(user), expected.users.size()) << "flag of user " << user;
        }
    }
    return expected;
}

// The central check of the forecast: the JSON is taken first, turned into the files and output it
// implies, and only then does the real run change the same board. The look has to come before the
// run, since afterwards the notices are marked.
TEST(ShowForecast, ManyGeneratedBoardsRunExactlyAsForecast) {
    // The seed is fixed, so a failing round can be repeated. The standard fixes the numbers of
    // mt19937 but not how uniform_int_distribution uses them, so another standard library may draw
    // other boards; the checks on `outcomes` are therefore lower bounds and not exact counts.
    std::mt19937 random(20261223);
    std::size_t outcomes[3] = {};
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE("board " + std::to_string(round));
        const GeneratedBoard generated = generate(random);
        TempBoard board;
        board.writeUsers(generated.users);
        if (!generated.messagesMissing) board.write(messagesName, generated.messages);

        const Json shown = showJson(board.root());
        const Json& file = shown["shortMessageFile"];
        ASSERT_EQ(file["name"].isNull(), generated.messagesMissing);
        EXPECT_EQ(static_cast<std::size_t>(file["bytes"].integer()), generated.messages.size());
        // Whole records only: the division drops a partial record, even one that is long enough to
        // hold a flag byte.
        EXPECT_EQ(static_cast<std::size_t>(shown["userFile"]["users"].integer()),
                  generated.users.size() / userWidth);
        for (const Json& notice : shown["notices"].items) {
            if (notice["kind"].text != "waiting") continue;
            const std::string& outcome = notice["outcome"].text;
            // Index 0 counts forwards, 1 stops and 2 waits, summed over all rounds.
            ++outcomes[outcome == "forward" ? 0 : outcome == "stop" ? 1 : 2];
        }

        const Expected expected = applyForecast(generated, shown);
        const ProgramResult run = runProgram(board.root());
        EXPECT_EQ(hex(run.output), hex(expected.output));
        EXPECT_EQ(run.exitStatus, 0);
        // Must hold for boards that had no short-message file too, since the run creates it. It is
        // an ASSERT because the next check reads the file.
        ASSERT_TRUE(board.exists(messagesName));
        EXPECT_EQ(hex(board.messages()), hex(expected.messages));
        // Compared as a bool, so a mismatch prints only false and not both files, which can be
        // 62013 bytes each (39 users and 900 bytes more).
        EXPECT_EQ(board.users() == expected.users, true);
    }
    // The boards must have met every outcome, or the test proves little.
    EXPECT_GT(outcomes[0], 50u);
    EXPECT_GT(outcomes[1], 20u);
    EXPECT_GT(outcomes[2], 20u);
}

// ------------------------------------------------------------------ the form

TEST(ShowJsonForm, HasTheKeysInOrderAndTheSummaryCountsTheNotices) {
    // One record for each form a notice can take in the JSON: record 1 is handled, 2 is forwarded,
    // 3 stops the run because -5 is no valid user, 4 therefore waits, and 5 is an old copy for
    // user 7. The counts at the end follow from these five.
    TempBoard board;
    board.writeUsers(userFileBytes(30));
    board.writeMessages({messageRecord(1, markedPrefix() + " #7   "), noticeRecord(" #7   "),
                         noticeRecord(" #-5  "), noticeRecord(" #23  "),
                         messageRecord(7, markedPrefix() + " #7   ")});
    const Json shown = showJson(board.root());
    EXPECT_EQ(shown.keys(), (std::vector<std::string>{"board", "shortMessageFile", "userFile",
                                                      "refused", "notices", "summary"}));
    // No DIR was given, so the board is named as the current directory.
    EXPECT_EQ(shown["board"].text, ".");
    EXPECT_EQ(
        shown["shortMessageFile"].keys(),
        (std::vector<std::string>{"name", "bytes", "records", "partialBytes", "passRecords"}));
    EXPECT_EQ(
        shown["userFile"].keys(),
        (std::vector<std::string>{"name", "bytes", "users", "partialBytes", "noticeWaiting"}));
    EXPECT_TRUE(shown["refused"].isNull());
    const auto& notices = shown["notices"].items;
    ASSERT_EQ(notices.size(), 5u);
    // The set of keys depends on the kind and the outcome, and programs that read the JSON rely on
    // it: a handled notice has no echo, only a stop has a code and a message, and only a forward
    // says where its copy goes.
    EXPECT_EQ(notices[0].keys(), (std::vector<std::string>{"record", "kind"}));
    EXPECT_EQ(notices[1].keys(), (std::vector<std::string>{"record", "kind", "echo", "outcome",
                                                           "copyTo", "copyRecord", "flag"}));
    EXPECT_EQ(notices[2].keys(),
              (std::vector<std::string>{"record", "kind", "echo", "outcome", "code", "message"}));
    EXPECT_EQ(notices[2]["message"].text, "Illegal function call");
    EXPECT_EQ(notices[3].keys(), (std::vector<std::string>{"record", "kind", "echo", "outcome"}));
    EXPECT_EQ(notices[4].keys(), (std::vector<std::string>{"record", "kind", "copyTo"}));
    const Json& summary = shown["summary"];
    EXPECT_EQ(summary.keys(), (std::vector<std::string>{"waiting", "forward", "stop", "wait",
                                                        "handled", "copies"}));
    // Waiting is the sum of the three outcomes below it, here 1 + 1 + 1. Handled notices and
    // copies are counted apart from it.
    EXPECT_EQ(summary["waiting"].integer(), 3);
    EXPECT_EQ(summary["forward"].integer(), 1);
    EXPECT_EQ(summary["stop"].integer(), 1);
    EXPECT_EQ(summary["wait"].integer(), 1);
    EXPECT_EQ(summary["handled"].integer(), 1);
    EXPECT_EQ(summary["copies"].integer(), 1);
}

TEST(ShowJsonForm, NamesTheFilesAsFoundAndAMissingMessageFileAsNull) {
    TempBoard board;
    // Works only while the directory is still empty, since fs::remove does not delete a directory
    // with entries. Without this step a lower-case data directory would stand beside DaTa on a
    // file system that tells letter case apart.
    fs::remove(board.path("data"));
    board.write("DaTa/USERS.dat", userFileBytes(2) + std::string(400, '\0'));
    const Json shown = showJson(board.root());
    EXPECT_EQ(shown["userFile"]["name"].text, "DaTa/USERS.dat");
    EXPECT_EQ(shown["userFile"]["users"].integer(), 2);
    EXPECT_EQ(shown["userFile"]["partialBytes"].integer(), 400);
    const Json& file = shown["shortMessageFile"];
    EXPECT_TRUE(file["name"].isNull());
    EXPECT_EQ(file["bytes"].integer(), 0);
    EXPECT_EQ(file["passRecords"].integer(), 0);
    // The look must not create the missing file, although the run would.
    EXPECT_FALSE(board.exists("DaTa/shortmsg.dat"));

    const ProgramResult text = runShow(board.root(), {});
    EXPECT_NE(text.output.find("missing: vantelos will create it empty"), std::string::npos)
        << text.output;
    EXPECT_NE(text.output.find("  no user has the notice-waiting bit set\n"), std::string::npos)
        << text.output;
}

// A user record cut short is named, and whether the run can flag it: only
// when it reaches the flag byte.
TEST(ShowTextForm, NamesAPartialUserRecordAndWhetherItCanBeFlagged) {
    struct Case {
        std::size_t partial;
        std::string line;
    };
    // With 1567 bytes to a user, user 2's flag byte is at 2 * 1567 + 372 = 3506. A file of 3506
    // bytes ends just before it and one of 3507 just holds it, so these two cases sit on either
    // side of the limit.
    const Case cases[] = {
        {0, "3134 bytes, 2 users\n"},
        {372,
         "3506 bytes, 2 users, and a 372-byte partial record,\n"
         "                     never flagged\n"},
        {373,
         "3507 bytes, 2 users, and a 373-byte partial record,\n"
         "                     which holds user 2's flag byte\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partial);
        TempBoard board;
        board.writeUsers(userFileBytes(2) + std::string(c.partial, '\0'));
        // The notice names user 2, the one whose record is absent or cut short, so the forecast
        // for its flag has to change between the cases.
        board.writeMessages({noticeRecord(" #2")});
        const ProgramResult text = runShow(board.root(), {});
        EXPECT_NE(text.output.find("\n  data/users.dat     " + c.line), std::string::npos)
            << text.output;
        EXPECT_EQ(showJson(board.root())["userFile"]["partialBytes"].integer(),
                  static_cast<std::int64_t>(c.partial));
        const std::string flag = c.partial > 372 ? "flag set" : "no flag (past the end";
        EXPECT_NE(text.output.find(flag), std::string::npos) << text.output;
    }
}

// However DIR is written, the files are named from the board down, as they
// are spelt on disk; the name of a missing file is the one written.
TEST(ShowJsonForm, NamesTheFilesFromTheBoardWhateverTheFormOfDir) {
    TempBoard board;
    fs::remove(board.path("data"));
    board.write("DATA/Users.DAT", userFileBytes(2));
    const std::string name = board.root().filename().string();
    // The relative forms work because vantelos-show is started in the board's parent directory.
    // The last form of each kind checks that a closing separator does not end up in the file
    // names.
    std::vector<std::string> forms = {name, name + "/", "./" + name, board.root().string(),
                                      board.root().string() + "/"};
    if (showRunsUnderWine()) forms.insert(forms.end(), {name + "\\", ".\\" + name});
    for (const std::string& dir : forms) {
        SCOPED_TRACE(dir);
        const ProgramResult shown = runShow(board.root().parent_path(), {"--json", dir});
        ASSERT_EQ(shown.exitStatus, 0) << shown.errors;
        const Json json = parseJson(shown.output);
        EXPECT_EQ(json["board"].text, dir);
        EXPECT_EQ(json["userFile"]["name"].text, "DATA/Users.DAT");
        // In the JSON a missing file has no name at all. The table shows one, made of the
        // directory as it is spelt on disk and the file name as the program writes it:
        // DATA/shortmsg.dat.
        EXPECT_TRUE(json["shortMessageFile"]["name"].isNull());
        const ProgramResult text = runShow(board.root().parent_path(), {dir});
        EXPECT_NE(text.output.find("\n  DATA/Users.DAT     "), std::string::npos) << text.output;
        EXPECT_NE(text.output.find("\n  DATA/shortmsg.dat  missing"), std::string::npos)
            << text.output;
    }
}

// The run refuses a short-message file of 2^31 bytes or more before its
// pass, and so does the forecast, at once: a terabyte of holes costs the
// board's account no disk space, and reading it would take hours.
TEST(ShowRefusal, AFileOf2GiBOrMoreIsRefusedAtOnceWithoutReadingIt) {
    // A board of ordinary size whose time is subtracted below. It stays unchanged through both
    // sizes, so each measurement has a fresh start-up time taken right before it.
    TempBoard small;
    small.writeUsers(userFileBytes(10));
    small.writeMessages({noticeRecord(" #3   ")});
    TempBoard board;
    board.writeUsers(userFileBytes(10));
    board.writeMessages({noticeRecord(" #3   "), noticeRecord(" #4   ")});
    using Clock = std::chrono::steady_clock;
    // 2^31 is the smallest size that is refused; 2^40 is one that no program could read through
    // within the second allowed here.
    for (const std::uint64_t size : {std::uint64_t{1} << 31, std::uint64_t{1} << 40}) {
        SCOPED_TRACE(size);
        std::error_code error;
        // Growing the file this way leaves a hole that reads as zeros, with the two notices still
        // at its start. Some file systems cannot hold such a file, and then the test skips.
        fs::resize_file(board.path(messagesName), size, error);
        if (error)
            GTEST_SKIP() << "no sparse file of " << size << " bytes here: " << error.message();
        for (const auto& arguments :
             {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
            // Less the time of a small board's, so that an emulator's start does not count.
            const auto start = Clock::now();
            EXPECT_EQ(runShow(small.root(), arguments).exitStatus, 0);
            const auto started = Clock::now();
            const ProgramResult shown = runShow(board.root(), arguments);
            const auto ended = Clock::now();
            EXPECT_LT(ended - started - (started - start), std::chrono::seconds(1));
            EXPECT_EQ(shown.exitStatus, 0) << shown.errors;
            if (arguments.empty()) {
                EXPECT_NE(shown.output.find("vantelos stops before the pass: 63 Bad record number "
                                            "(the short-message file is 2^31 bytes or more)\n"),
                          std::string::npos)
                    << shown.output;
                EXPECT_NE(shown.output.find("\nNo record is read.\n"), std::string::npos)
                    << shown.output;
                continue;
            }
            const Json json = parseJson(shown.output);
            EXPECT_EQ(json["refused"]["code"].integer(), 63);
            EXPECT_EQ(json["refused"]["message"].text, "Bad record number");
            EXPECT_EQ(static_cast<std::uint64_t>(json["shortMessageFile"]["bytes"].number), size);
            EXPECT_EQ(json["shortMessageFile"]["passRecords"].integer(), 0);
            // The file does begin with two waiting notices, but a refused file is not read, so
            // they are neither listed nor counted.
            EXPECT_TRUE(json["notices"].items.empty());
            EXPECT_EQ(json["summary"]["stop"].integer(), 1) << "the run ends in a report";
            EXPECT_EQ(json["summary"]["waiting"].integer(), 0);
        }
        EXPECT_EQ(runProgram(board.root()).output,
                  fatalReport("Bad record number", recordAddress(0)));
    }
}

// The text of each notice's "next run" column by record number, its wrapped
// lines joined; every line of it must start at the column of its heading.
std::map<int, std::string> nextRunColumn(const std::string& table) {
    std::map<int, std::string> nextRun;
    const std::size_t header = table.find("\n record  notice   echo");
    EXPECT_NE(header, std::string::npos) << table;
    if (header == std::string::npos) return nextRun;
    // The column of the heading within its own line: `header` is the position of the line break
    // before it, hence the extra 1. Cells are cut at this column, so a row that is out of line
    // with the heading fails the checks below.
    const std::size_t start = table.find("next run", header) - header - 1;
    int record = 0;
    std::size_t at = table.find('\n', header + 1) + 1;
    // Goes line by line until an empty line, which ends the table, or until no line break is left.
    for (std::size_t end; (end = table.find('\n', at)) != std::string::npos && end > at;
         at = end + 1) {
        const std::string line = table.substr(at, end - at);
        if (line.substr(8, 7) == "handled") continue;
        EXPECT_GT(line.size(), start) << line;
        EXPECT_EQ(line.substr(start - 2, 2), "  ") << line;
        EXPECT_NE(line[start], ' ') << line;
        if (line.size() <= start) break;
        // Record numbers are right-aligned and end at column 6. A blank there means a wrapped
        // line, which belongs to the record read last, so `record` keeps its value.
        if (line[6] != ' ') record = std::stoi(line.substr(0, 7));
        std::string& joined = nextRun[record];
        if (!joined.empty()) joined += ' ';
        joined += line.substr(start);
    }
    return nextRun;
}

// The four characters after the marker are echoed, and a message can put control bytes there. The
// table must show them in caret form, since an escape sequence sent to the terminal as it is could
// clear the screen.
TEST(ShowTextForm, ShowsTheEchoSafelyAndFitsEightyColumns) {
    TempBoard board;
    std::string users = userFileBytes(200);
    // Flags users 0, 3, 6 and so on up to 198, a list long enough that it has to be wrapped. It
    // also makes user 0's flag already set and leaves user 7's clear, which the expected forecasts
    // below depend on.
    for (std::size_t u = 0; u < 200; u += 3) users[flagOffset(u)] = 4;
    board.writeUsers(users);
    board.writeMessages({noticeRecord(" #\x1b[2J"), noticeRecord(" #7\r\n "),
                         noticeRecord(" #%   "), noticeRecord(" #8   ")});
    const ProgramResult shown = runShow(board.root(), {});
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_EQ(shown.output.find('\x1b'), std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.find('\r'), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("|^[[2J|"), std::string::npos) << shown.output;
    // The four bytes 7, CR, LF and space are expected as six: CR and LF each show as a CR LF pair.
    EXPECT_NE(shown.output.find("|7^M^J^M^J |"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("13 Type mismatch"), std::string::npos) << shown.output;
    // The users' bit by its own name, not to be taken for the waiting notices.
    EXPECT_NE(
        shown.output.find("\n                     notice-waiting bit set for users 0, 3, 6, "),
        std::string::npos)
        << shown.output;
    EXPECT_NE(shown.output.find(", 198\n"), std::string::npos) << shown.output;
    // The echo column is as wide as its widest echo, so the next column stays in line.
    const std::map<int, std::string> nextRun = nextRunColumn(shown.output);
    // An echo without digits is forwarded to user 0. The file has four records, so the first copy
    // becomes record 5 and the second record 6; record 3 stops the run on a type mismatch, which
    // leaves record 4 waiting.
    EXPECT_EQ(nextRun.at(1), "forward to user 0, copy as record 5, flag already set");
    EXPECT_EQ(nextRun.at(2), "forward to user 7, copy as record 6, flag set");
    EXPECT_EQ(nextRun.at(4), "wait for a later run");
    std::size_t start = 0;
    for (std::size_t end; (end = shown.output.find('\n', start)) != std::string::npos;
         start = end + 1) {
        EXPECT_LE(end - start, 80u) << shown.output.substr(start, end - start);
    }
}

// Where the next run puts its first copy on a file that ends in a partial
// record, and a flag that the run finds set, before it or by its own copy:
// said in the table, and borne out by the run.
TEST(ShowTextForm, WarnsWhereTheCopyLandsAndWhoSetTheFlag) {
    struct Case {
        std::size_t partial;
        std::string warning;
    };
    const Case cases[] = {
        {0, ""},
        {50, ", over the 50-byte partial record at the end"},
        {100, ", after 63 zero bytes that make record 5 whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partial);
        TempBoard board;
        std::string users = userFileBytes(20);
        users[flagOffset(9)] = 4;
        board.writeUsers(users);
        board.writeMessages({noticeRecord(" #7   "), noticeRecord(" #9   "),
                             messageRecord(5, "hello"), noticeRecord(" #7   again")});
        const std::string whole = board.messages();
        // Cuts a further record to the first `partial` bytes and puts it behind the four whole
        // ones; with 0 the file ends on a whole record.
        board.write(messagesName, whole + messageRecord(2, "partial").substr(0, c.partial));

        const ProgramResult shown = runShow(board.root(), {});
        EXPECT_EQ(shown.exitStatus, 0);
        const std::map<int, std::string> columns = nextRunColumn(shown.output);
        // A record is 163 bytes, so the tail is rounded to the nearest whole record. Up to 81
        // bytes it rounds down and the copy overwrites it as record 5; from 82 it rounds up,
        // record 5 is filled out with zeros and the copy becomes record 6. Here 50 gives 5 and 100
        // gives 6.
        const int first = c.partial > 81 ? 6 : 5;
        EXPECT_EQ(columns.at(1), "forward to user 7, copy as record " + std::to_string(first) +
                                     ", flag set" + c.warning)
            << shown.output;
        EXPECT_EQ(columns.at(2), "forward to user 9, copy as record " + std::to_string(first + 1) +
                                     ", flag already set")
            << shown.output;
        EXPECT_EQ(columns.at(4), "forward to user 7, copy as record " + std::to_string(first + 2) +
                                     ", flag already set by record 1")
            << shown.output;

        // The JSON says the same with its keys as they always were.
        const Json json = showJson(board.root());
        EXPECT_EQ(json["notices"].items[0].keys(),
                  (std::vector<std::string>{"record", "kind", "echo", "outcome", "copyTo",
                                            "copyRecord", "flag"}));
        // Index 2 is record 4, because record 3 is an ordinary message and is not listed. The JSON
        // says only that the flag is set by then; that record 1 set it is told in the table alone.
        EXPECT_EQ(json["notices"].items[2]["flag"].text, "already-set");

        ASSERT_EQ(runProgram(board.root()).exitStatus, 0);
        const std::string after = board.messages();
        const std::size_t firstCopy = static_cast<std::size_t>(first - 1) * recordWidth;
        // Three notices are forwarded, so three copies follow the first copy's offset: 652 + 489 =
        // 1141 bytes for a tail of 0 or 50, and 815 + 489 = 1304 for a tail of 100.
        ASSERT_EQ(after.size(), firstCopy + 3 * recordWidth);
        // True for the 100-byte tail only: the file ends at 752 and the copy starts at 815, which
        // leaves 63 bytes that must be zeros. With 50 bytes the copy starts before the old end and
        // there is no gap.
        if (firstCopy > whole.size() + c.partial) {
            const std::size_t gap = firstCopy - whole.size() - c.partial;
            EXPECT_EQ(after.substr(whole.size() + c.partial, gap), std::string(gap, '\0'));
        }
        EXPECT_EQ(after.substr(firstCopy + 1, markedPrefix().size()), markedPrefix());
    }
}

// ---------------------------------------------------------------- never writes

struct Entry {
    std::string name;
    std::string bytes;
    // Catches a file that was rewritten with the same bytes, which a comparison of contents alone
    // would miss.
    fs::file_time_type modified;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> entriesOf(const TempBoard& board) {
    std::vector<Entry> entries;
    for (const auto& [name, bytes] : board.snapshot()) {
        entries.push_back({name, bytes, fs::last_write_time(board.root() / name)});
    }
    // The board's own directory gets an entry as well: creating or removing a name in it changes
    // its time, even if the name is gone again by the time of the snapshot.
    entries.push_back({".", "", fs::last_write_time(board.root())});
    return entries;
}

void ageEverything(const TempBoard& board) {
    // Sets every time 400 days back, so that any write during the test moves it by far more than
    // the resolution of the file system's clock. It has to be called after the board is complete,
    // since a later write would bring a current time back.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const auto& entry : fs::recursive_directory_iterator(board.root())) {
        fs::last_write_time(entry.path(), past);
    }
    fs::last_write_time(board.root(), past);
}

// Compares names, bytes and times before and after both output forms. The case without a
// short-message file matters because there the run would create one and the look must not.
TEST(ShowNeverWrites, LeavesEveryByteTimeAndNameAsItWas) {
    for (const bool withMessages : {true, false}) {
        SCOPED_TRACE(withMessages ? "with a short-message file" : "without one");
        TempBoard board;
        board.writeUsers(userFileBytes(30));
        if (withMessages) {
            board.writeMessages({noticeRecord(" #7   "), noticeRecord(" #-5  "),
                                 messageRecord(1, markedPrefix() + " #3   ")});
            // The partial record at the end is one that the run would overwrite or fill out with
            // zeros, so the look has to handle it without touching it.
            board.write(messagesName, board.messages() + "partial");
        }
        ageEverything(board);
        const std::vector<Entry> before = entriesOf(board);
        for (const auto& arguments :
             {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
            EXPECT_EQ(runShow(board.root(), arguments).exitStatus, 0);
        }
        EXPECT_TRUE(entriesOf(board) == before);
    }
}

// A board on a tmpfs that is then remounted read-only, as root only.
class ReadOnlyMount {
public:
    // Covers the target with an empty file system, so the board's files have to be written after
    // this and before makeReadOnly. A failed mount does not throw: callers check mounted() and
    // skip, with the reason kept here because a later call may change errno.
    explicit ReadOnlyMount(const fs::path& target) : target_(target) {
        mounted_ = ::mount("tmpfs", target_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~ReadOnlyMount() {
        // Falls back to a lazy unmount when the mount is busy. Declare the object after its
        // TempBoard, so that it is destroyed first and the mount is gone before the directory
        // below it is cleaned up.
        if (mounted_ && ::umount2(target_.c_str(), 0) != 0) ::umount2(target_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    bool makeReadOnly() {
        // A remount replaces the flags, so the two given at the first mount are repeated here;
        // otherwise they would be dropped.
        return ::mount("tmpfs", target_.c_str(), "tmpfs",
                       MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, "size=1m") == 0;
    }

private:
    fs::path target_;
    bool mounted_ = false;
    std::string error_;
};

TEST(ShowNeverWrites, ReadsABoardOnAReadOnlyMount) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
    TempBoard board;
    ReadOnlyMount mount(board.path("data"));
    if (!mount.mounted()) GTEST_SKIP() << "tmpfs mount refused: " << mount.error();
    board.writeUsers(userFileBytes(30));
    board.writeMessages({noticeRecord(" #7   "), noticeRecord(" #9   ")});
    // A twin with the same bytes on a file system that can be written, to show what the output
    // would be without the mount.
    TempBoard writable;
    writable.writeUsers(board.users());
    writable.writeMessages({board.messages()});
    ASSERT_TRUE(mount.makeReadOnly()) << std::strerror(errno);

    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
        const ProgramResult shown = runShow(board.root(), arguments);
        EXPECT_EQ(shown.exitStatus, 0);
        EXPECT_EQ(shown.errors, "");
        // The files as on a writable board; the forecast sees that the run
        // cannot write (ShowForecast.TheFirstWriteThatTheRunCannotMake...).
        const std::string writableShown = runShow(writable.root(), arguments).output;
        // Only the part before the notices can be the same, since the forecasts differ: here the
        // run could not write its copy. The length is taken from the twin's output and used for
        // both, so a difference in the file details shows up as unequal text.
        const std::size_t notices =
            writableShown.find(arguments.empty() ? "\n record" : "\"notices\"");
        EXPECT_EQ(shown.output.substr(0, notices), writableShown.substr(0, notices));
    }
}

// --------------------------------------------------------------- command line

// A path as the program under test shows it: with '\\' between its parts
// on Windows.
std::string shownPath(std::string path) {
    if (showRunsUnderWine()) std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Status 0 means the look or the help was given, 1 that the board could not be read, and 2 a wrong
// command line, which also prints the usage line. In the failing cases standard output must stay
// empty, so that a script never takes part of an answer for a whole one.
TEST(ShowCommandLine, ExitStatusAndMessages) {
    TempBoard board;
    board.writeUsers(userFileBytes(3));
    TempBoard dashed;  // a board whose name starts with a dash
    dashed.write("-b/data/users.dat", userFileBytes(3));
    TempBoard noUsers;
    TempBoard noData;
    fs::remove(noData.path("data"));
    const std::string name = board.root().filename().string();

    const std::string usage =
        "usage: vantelos-show [--json] [--check] [--] [DIR] (vantelos-show --help tells more)\n";
    const std::string noDataDirectory =
        "vantelos-show: DIR must be the board's main directory, the one that holds data\n";
    const std::string noUserFile =
        "vantelos-show: vantelos would print the location notice there: there is no user file\n";
    struct Case {
        // With no systemReason, `errors` is the complete expected text. With one, `errors` is only
        // the beginning of the first line, the reason follows it, and `laterLines` holds what
        // comes after.
        const char* what;
        fs::path directory;
        std::vector<std::string> arguments;
        int exitStatus;
        std::string errors;
        // The first line ends in the system's reason, whose words are the
        // host's; the lines after it are the program's own.
        const char* systemReason = nullptr;
        std::string laterLines = {};
    };
    const Case cases[] = {
        {"board here", board.root(), {}, 0, ""},
        {"board given", fs::path("/"), {board.root().string()}, 0, ""},
        {"json and board", fs::path("/"), {"--json", board.root().string()}, 0, ""},
        {"options end", dashed.root(), {"--", "-b"}, 0, ""},
        {"help", noUsers.root(), {"--help"}, 0, ""},
        {"short help", noUsers.root(), {"-h"}, 0, ""},
        {"version", noUsers.root(), {"--version"}, 0, ""},
        {"short version", noUsers.root(), {"-V"}, 0, ""},
        {"unknown option",
         board.root(),
         {"--bogus"},
         2,
         "vantelos-show: unknown option --bogus\n" + usage},
        {"short option", board.root(), {"-j"}, 2, "vantelos-show: unknown option -j\n" + usage},
        {"two boards", board.root(), {".", "."}, 2, "vantelos-show: more than one DIR\n" + usage},
        {"empty board name", board.root(), {""}, 2, "vantelos-show: empty DIR\n" + usage},
        {"no data directory",
         noData.root(),
         {},
         1,
         "vantelos-show: " + shownPath("data/users.dat") + ": ",
         "No such file or directory",
         noDataDirectory + noUserFile},
        {"no user file",
         noUsers.root(),
         {},
         1,
         "vantelos-show: " + shownPath("data/users.dat") + ": ",
         "No such file or directory",
         noUserFile},
        {"the data directory as DIR",
         board.root().parent_path(),
         {name + "/data/"},
         1,
         "vantelos-show: " + shownPath(name + "/data/data/users.dat") + ": ",
         "No such file or directory",
         noDataDirectory + noUserFile},
        {"no such board",
         noUsers.root(),
         {"nowhere"},
         1,
         "vantelos-show: nowhere: ",
         "No such file or directory"},
        {"no such board above",
         noUsers.root(),
         {"none/data"},
         1,
         "vantelos-show: none/data: ",
         "No such file or directory"},
        {"a file as the board",
         board.root(),
         {"data/users.dat"},
         1,
         "vantelos-show: data/users.dat: ",
         "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult shown = runShow(c.directory, c.arguments);
        EXPECT_EQ(shown.exitStatus, c.exitStatus);
        if (c.systemReason == nullptr) {
            EXPECT_EQ(shown.errors, c.errors);
        } else if (showRunsUnderWine()) {
            // Under wine the wording of the reason is not fixed, so only its presence is checked:
            // the first line must be longer than the expected beginning. The lines after it are
            // still compared exactly.
            const std::size_t firstEnd = shown.errors.find('\n');
            ASSERT_NE(firstEnd, std::string::npos) << shown.errors;
            EXPECT_TRUE(shown.errors.starts_with(c.errors)) << shown.errors;
            EXPECT_GT(firstEnd, c.errors.size()) << shown.errors;
            EXPECT_EQ(shown.errors.substr(firstEnd + 1), c.laterLines);
        } else {
            EXPECT_EQ(shown.errors, c.errors + c.systemReason + "\n" + c.laterLines);
        }
        if (c.exitStatus != 0) {
            EXPECT_EQ(shown.output, "");
        }
    }
}

// The help and version forms are those of vantelos, by the same table; the
// Windows forms only where they are no path. A board without a user file
// shows that no form that answers reads the board.
TEST(ShowCommandLine, TakesTheHelpFormsOfVantelos) {
    TempBoard noUsers;
    const std::string version = std::string("vantelos-show ") + VANTELOS_PROJECT_VERSION + "\n";
    // The help text is taken once from --help and serves as the standard for the other help forms,
    // so they must give the same text to the byte. Only its first line is checked against fixed
    // words.
    const std::string help = runShow(noUsers.root(), {"--help"}).output;
    EXPECT_EQ(help.rfind("usage: vantelos-show [--json] [--check] [--] [DIR]\n", 0), 0u) << help;
    // `windowsHelp` stands for forms such as /? that are help in the Windows program and a path
    // elsewhere. It is turned into one of the other answers before the results are checked.
    enum class Answer { help, version, windowsHelp, unknownOption, noSuchDir };
    struct Case {
        std::vector<std::string> arguments;
        Answer answer;
    };
    // Where two forms are given the first one decides: -V before --help prints the version, and
    // --help before --version prints the help.
    const Case cases[] = {
        {{"--help"}, Answer::help},
        {{"-h"}, Answer::help},
        {{"-?"}, Answer::help},
        {{"--HELP"}, Answer::help},
        {{"--Help"}, Answer::help},
        {{"/?"}, Answer::windowsHelp},
        {{"/h"}, Answer::windowsHelp},
        {{"/H"}, Answer::windowsHelp},
        {{"--version"}, Answer::version},
        {{"-V"}, Answer::version},
        {{"--json", "-?"}, Answer::help},
        {{"-V", "--help"}, Answer::version},
        {{"--help", "--version"}, Answer::help},
        // Only those forms count, the short ones and the version in their
        // own letter case.
        {{"-H"}, Answer::unknownOption},
        {{"-v"}, Answer::unknownOption},
        {{"--VERSION"}, Answer::unknownOption},
        {{"-??"}, Answer::unknownOption},
        {{"--help=1"}, Answer::unknownOption},
        {{"--hel"}, Answer::unknownOption},
        {{"help"}, Answer::noSuchDir},
        {{"/V"}, Answer::noSuchDir},
        // After --, a form is a DIR.
        {{"--", "-h"}, Answer::noSuchDir},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += " [" + argument + "]";
        SCOPED_TRACE("arguments:" + shown);
        const ProgramResult result = runShow(noUsers.root(), c.arguments);
        Answer answer = c.answer;
        if (answer == Answer::windowsHelp) {
            // Outside Windows /? is an absolute path to something that does not exist, so the
            // expected result is the error for a missing DIR.
            answer = showRunsUnderWine() ? Answer::help : Answer::noSuchDir;
        }
        switch (answer) {
            case Answer::help:
            case Answer::version:
                EXPECT_EQ(result.exitStatus, 0);
                EXPECT_EQ(result.output, answer == Answer::help ? help : version);
                EXPECT_EQ(result.errors, "");
                break;
            case Answer::unknownOption:
                EXPECT_EQ(result.exitStatus, 2);
                EXPECT_EQ(result.errors.rfind("vantelos-show: unknown option ", 0), 0u)
                    << result.errors;
                break;
            case Answer::noSuchDir:
            case Answer::windowsHelp:
                EXPECT_EQ(result.exitStatus, 1);
                // DIR is named as it was given.
                EXPECT_EQ(result.errors.rfind("vantelos-show: " + c.arguments.back() + ": ", 0), 0u)
                    << result.errors;
                break;
        }
    }
}

// --check prints the summary line alone, in either form, and its exit status
// says whether the next run would end in a report.
TEST(ShowCommandLine, CheckSaysWhetherTheNextRunEndsInAReport) {
    TempBoard clean;
    clean.writeUsers(userFileBytes(10));
    clean.writeMessages({noticeRecord(" #7   "), messageRecord(1, markedPrefix() + " #3   ")});
    TempBoard stops;
    // 9E99 is too large a number and stops the run at record 2, so the three notices give one
    // forward, one stop and one wait.
    stops.writeUsers(userFileBytes(10));
    stops.writeMessages({noticeRecord(" #7   "), noticeRecord(" #9E99"), noticeRecord(" #8   ")});
    TempBoard refused;
    refused.writeUsers(userFileBytes(10));
    refused.writeMessages({noticeRecord(" #3   ")});
    // Grows the file to the smallest refused size. The notice at its start is then not counted,
    // and the refusal itself counts as the one stop, which is why the expected line has 0 waiting
    // and yet 1 stop.
    fs::resize_file(refused.path(messagesName), std::uint64_t{1} << 31);
    TempBoard noUsers;
    struct Case {
        const char* what;
        const TempBoard& board;
        int exitStatus;
        std::string line;
    };
    const Case cases[] = {
        {"clean", clean, 0, "Next run: 1 waiting (1 forward, 0 stop, 0 wait); 1 handled, 0 copies"},
        {"a stop", stops, 3,
         "Next run: 3 waiting (1 forward, 1 stop, 1 wait); 0 handled, 0 copies"},
        {"refused before the pass", refused, 3,
         "Next run: 0 waiting (0 forward, 1 stop, 0 wait); 0 handled, 0 copies; stops before the "
         "pass: 63 Bad record number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult text = runShow(c.board.root(), {"--check"});
        EXPECT_EQ(text.exitStatus, c.exitStatus) << text.errors;
        EXPECT_EQ(text.output, c.line + "\n");
        EXPECT_EQ(text.errors, "");
        // The table's own summary line, word for word.
        const std::string table = runShow(c.board.root(), {}).output;
        // The table tells the refusal elsewhere, so the part from "; stops" is cut off before the
        // search. For the other boards `find` gives npos and the whole line is searched for.
        EXPECT_NE(table.find("\n" + c.line.substr(0, c.line.find("; stops")) + "\n"),
                  std::string::npos)
            << table;

        for (const auto& arguments : {std::vector<std::string>{"--json", "--check"},
                                      std::vector<std::string>{"--check", "--json", "."}}) {
            const ProgramResult json = runShow(c.board.root(), arguments);
            EXPECT_EQ(json.exitStatus, c.exitStatus) << json.errors;
            // The only line break is the one at the end, so a script can read the whole document
            // as a single line.
            EXPECT_EQ(std::count(json.output.begin(), json.output.end(), '\n'), 1) << json.output;
            const Json checked = parseJson(json.output);
            const Json whole = showJson(c.board.root());
            EXPECT_EQ(checked.keys(), (std::vector<std::string>{"refused", "summary"}));
            EXPECT_EQ(checked["refused"].isNull(), whole["refused"].isNull());
            if (!whole["refused"].isNull()) {
                EXPECT_EQ(checked["refused"]["code"].integer(), whole["refused"]["code"].integer());
            }
            // Goes by the keys of the full document, so a count that is added there must appear in
            // the --check form too, with the same value.
            for (const std::string& key : whole["summary"].keys()) {
                EXPECT_EQ(checked["summary"][key].integer(), whole["summary"][key].integer())
                    << key;
            }
        }
    }
    // A board that cannot be read, and a usage error: the statuses of a look.
    for (const auto& arguments :
         {std::vector<std::string>{"--check"}, std::vector<std::string>{"--check", "--json"}}) {
        // Status 3 is kept for a foreseen stop. A board that cannot be read still gives 1 and a
        // wrong option 2, so a script can tell these apart from a bad forecast.
        const ProgramResult unreadable = runShow(noUsers.root(), arguments);
        EXPECT_EQ(unreadable.exitStatus, 1);
        EXPECT_EQ(unreadable.output, "");
        EXPECT_EQ(
            unreadable.errors.rfind("vantelos-show: " + shownPath("data/users.dat") + ": ", 0), 0u)
            << unreadable.errors;
        std::vector<std::string> wrong = arguments;
        wrong.push_back("--bogus");
        const ProgramResult usage = runShow(clean.root(), wrong);
        EXPECT_EQ(usage.exitStatus, 2);
        EXPECT_EQ(usage.output, "");
        EXPECT_EQ(usage.errors.rfind("vantelos-show: unknown option --bogus\n", 0), 0u)
            << usage.errors;
    }
    // What the look said, the run does.
    EXPECT_EQ(runProgram(stops.root()).output,
              "7   \r\n9E99\r\n" + fatalReport("Overflow", recordAddress(2)));
}

// A user file that the user may not read gives the location notice to a
// run, and vantelos-show says so.
TEST(ShowCommandLine, AnUnreadableUserFileIsNamedAsTheLocationNoticeCause) {
    if (showRunsUnderWine()) GTEST_SKIP() << "POSIX only: file permissions for another user";
    AsAccount as(nobody);
    VANTELOS_SKIP_UNLESS_RUNNABLE(as);
    TempBoard board;
    board.writeUsers(userFileBytes(3));
    // The directories are opened to everyone and the file is left with its owner's write bit
    // alone. The other account can then find the file but not read it, so the refusal can come
    // only from the file's own mode.
    fs::permissions(board.root(), fs::perms::all);
    fs::permissions(board.path("data"), fs::perms::all);
    fs::permissions(board.path(usersName), fs::perms::owner_write);
    const ProgramResult shown = runProgram(board.root(), as.launch(showProgramPath()));
    EXPECT_EQ(shown.exitStatus, 1);
    EXPECT_EQ(shown.errors,
              "vantelos-show: data/users.dat: Permission denied\n"
              "vantelos-show: vantelos would print the location notice there: the user file "
              "cannot be read\n");
    const ProgramResult run = runProgram(board.root(), as.launch(programPath()));
    EXPECT_EQ(run.output, locationNotice);
}

// Something that is no plain file, made under `path`: a directory, a pipe,
// a device, or a symbolic link that leads nowhere.
void makeUnder(const std::string& path, std::string_view kind) {
    // The name must still be free: mkfifo and create_symlink fail on one that is taken. The failed
    // ASSERT in the pipe branch leaves this function only, not the calling test.
    if (kind == "directory") {
        fs::create_directory(path);
    } else if (kind == "pipe") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    } else if (kind == "device") {
        // A link to /dev/null leads to a real device, while making a device node would need root.
        fs::create_symlink("/dev/null", path);
    } else {
        // The target is relative to the link's own directory, so a link in data points to
        // data/nowhere. A program that created a file through it would make that name, which the
        // caller can check for.
        fs::create_symlink("nowhere", path);
    }
}

// A directory, a pipe or a device under the user file's name is refused
// with the same words on every host: a run there gives the location notice.
TEST(ShowCommandLine, AnythingButAPlainFileUnderTheUserFilesNameIsNamed) {
    for (const std::string_view kind : {"directory", "pipe", "device"}) {
        SCOPED_TRACE(kind);
        TempBoard board;
        board.writeUsers(userFileBytes(3));
        // The plain file is taken away first so that its name is free for the other kind. Opening
        // a pipe for reading waits until someone writes to it, so a program that opened it without
        // a look at its kind could hang here.
        fs::remove(board.path(usersName));
        makeUnder(board.path(usersName).string(), kind);
        const ProgramResult shown = runShow(board.root(), {});
        EXPECT_EQ(shown.exitStatus, 1);
        EXPECT_EQ(shown.errors, "vantelos-show: " + shownPath(std::string(usersName)) +
                                    ": not a plain file\n"
                                    "vantelos-show: vantelos would print the location notice "
                                    "there: the user file is not a plain file\n");
        EXPECT_EQ(shown.output, "");
    }
}

// Where the run's open of the short-message file ends the run, the forecast
// says so with the open's code, and reads nothing more.
TEST(ShowRefusal, ANameThatTheRunsOpenRefusesIsForecastAsTheRunMeetsIt) {
    struct Case {
        const char* kind;
        std::string state;  // how the table shows the file
        int code;
    };
    const Case cases[] = {
        // The run's make finds the name taken, then its open finds no file.
        {"link to nothing", "a symbolic link that leads nowhere", 53},
        {"directory", "not a plain file", 75},
        {"pipe", "not a plain file", 75},
        {"device", "not a plain file", 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Wine lists no POSIX link that leads nowhere, nor opens it as itself.
        if (c.code == 53 && showRunsUnderWine()) continue;
        TempBoard board;
        board.writeUsers(userFileBytes(3));
        makeUnder(board.path(messagesName).string(), c.kind);
        const auto before = board.snapshot();

        const Json shown = showJson(board.root());
        // The name is given even though no message can be read from it: null is kept for a name
        // that does not exist at all.
        EXPECT_EQ(shown["shortMessageFile"]["name"].text, messagesName);
        EXPECT_EQ(shown["refused"]["code"].integer(), c.code);
        EXPECT_EQ(shown["summary"]["stop"].integer(), 1);
        const ProgramResult table = runShow(board.root(), {});
        EXPECT_NE(table.output.find("\n  data/shortmsg.dat  " + c.state + "\n"), std::string::npos)
            << table.output;
        EXPECT_NE(table.output.find("vantelos stops before the pass: " + std::to_string(c.code) +
                                    " " + shown["refused"]["message"].text +
                                    " (at the short-message file's open)\n"),
                  std::string::npos)
            << table.output;

        const ProgramResult run = runProgram(board.root());
        // The message comes from the forecast and not from this test, so the words foreseen and
        // those of the run are compared with each other. Address 0 means that the run ended before
        // its first record.
        EXPECT_EQ(run.output, fatalReport(shown["refused"]["message"].text, recordAddress(0)));
        EXPECT_EQ(board.snapshot(), before);
        // The run must not create a file through the link that leads nowhere.
        EXPECT_FALSE(board.exists("data/nowhere"));
    }
}

// What the forecast says of a board whose files the run cannot write, and
// what the run then does there.
struct Foreseen {
    // Also chooses where the forecast is looked for: 0 means the "refused" object and the whole
    // table, any other number that record's entry and its own cell in the "next run" column.
    int record;  // where the run stops, 0 before its pass
    int code;
    std::string phrase;  // in the table, at the stop
    std::string echoed;  // the run's lines before its report
};

// Takes both forms of the forecast first and runs the program last, since the run may mark notices
// and append copies. The board must be one that stops: exactly one stop has to be foreseen.
void expectForeseenAsTheRunGoes(const TempBoard& board, const Foreseen& foreseen) {
    const Json shown = showJson(board.root());
    EXPECT_EQ(shown["summary"]["stop"].integer(), 1);
    std::string message;
    if (foreseen.record == 0) {
        EXPECT_EQ(shown["refused"]["code"].integer(), foreseen.code);
        message = shown["refused"]["message"].text;
    } else {
        for (const Json& notice : shown["notices"].items) {
            if (notice["kind"].text != "waiting" || notice["outcome"].text != "stop") continue;
            EXPECT_EQ(notice["record"].integer(), foreseen.record);
            EXPECT_EQ(notice["code"].integer(), foreseen.code);
            message = notice["message"].text;
        }
    }
    // An empty message means that no stop was found, and the run's report could not be checked.
    // This ends the helper alone; the calling test goes on, so its own clean-up still happens.
    ASSERT_FALSE(message.empty()) << "no stop foreseen";
    const ProgramResult table = runShow(board.root(), {});
    // The joined cell is used because a phrase may be wrapped over several lines of the table. A
    // record that is missing from the table gives an empty cell, and the search below then fails
    // with the table printed.
    const std::string stop =
        foreseen.record == 0 ? table.output : nextRunColumn(table.output)[foreseen.record];
    EXPECT_NE(stop.find(foreseen.phrase), std::string::npos) << table.output;

    const ProgramResult run = runProgram(board.root());
    EXPECT_EQ(run.output,
              foreseen.echoed +
                  fatalReport(message, recordAddress(static_cast<std::uint32_t>(foreseen.record))));
}

// Thirty users: user 7's flag byte is in the file, user 999's is not.
void writeBoard(const TempBoard& board, const std::vector<std::string>& messages) {
    board.writeUsers(userFileBytes(30));
    // An empty list leaves the short-message file missing and not empty, which is what the tests
    // of a failed creation need.
    if (!messages.empty()) board.writeMessages(messages);
}

// A read-only file system, or a read-only bind mount of one file: the
// run's first write there is its stop.
TEST(ShowForecast, TheFirstWriteOnAReadOnlyMountIsForecastAsTheRunsStop) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
    if (showRunsUnderWine())
        GTEST_SKIP() << "wine tells a read-only mount from no right to write only at the write";
    const std::string denied = "(the copy cannot be written)";
    {
        SCOPED_TRACE("read-only file system");
        TempBoard board;
        ReadOnlyMount mount(board.path("data"));
        if (!mount.mounted()) GTEST_SKIP() << "tmpfs mount refused: " << mount.error();
        // The files have to be in place before the file system becomes read-only, so this comes
        // between the mount and makeReadOnly.
        writeBoard(board, {noticeRecord(" #7   "), noticeRecord(" #9   ")});
        ASSERT_TRUE(mount.makeReadOnly()) << std::strerror(errno);
        // The line is echoed before the copy is tried, so the run prints "7   " and then its
        // report. A read-only file system gives code 70, where a missing permission gives 75.
        expectForeseenAsTheRunGoes(board, {1, 70, denied, "7   \r\n"});
    }
    {
        SCOPED_TRACE("read-only file system without a short-message file");
        TempBoard board;
        ReadOnlyMount mount(board.path("data"));
        if (!mount.mounted()) GTEST_SKIP() << "tmpfs mount refused: " << mount.error();
        writeBoard(board, {});
        ASSERT_TRUE(mount.makeReadOnly()) << std::strerror(errno);
        expectForeseenAsTheRunGoes(board, {0, 70, "missing, and cannot be created", ""});
    }
    {
        // The copy of a notice whose user lies past the end of the user
        // file needs no flag: only the second notice's flag write stops.
        SCOPED_TRACE("the user file bound read-only");
        TempBoard board;
        // User 999's flag byte would be at 999 * 1567 + 372 = 1565805, far beyond the 47010 bytes
        // of thirty users, so record 1 goes through without a write to the user file. User 7's is
        // at 11341, inside it, so record 2 is the one that stops.
        writeBoard(board, {noticeRecord(" #999 "), noticeRecord(" #7   ")});
        const std::string path = board.path(usersName).string();
        // Binds the file to itself so that it alone can be made read-only while the rest of the
        // directory stays writable. It takes two calls because the one that makes a bind mount
        // ignores the read-only flag; the remount applies it.
        ASSERT_EQ(::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0);
        const bool readOnly =
            ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        if (readOnly) {
            expectForeseenAsTheRunGoes(
                board, {2, 70, "(user 7's flag cannot be written)", "999 \r\n7   \r\n"});
        }
        ::umount2(path.c_str(), MNT_DETACH);
        // Comes after the unmount, since the skip returns from the test at once and would
        // otherwise leave the mount behind.
        if (!readOnly) GTEST_SKIP() << "read-only bind mount refused";
    }
}

// Files that the board's account may not write, and a data directory that
// it may not make a file in. Root runs both programs on a board of
// nobody's, and they take nobody's rights; anyone else runs them as
// themselves.
TEST(ShowForecast, TheFirstWriteThatTheUserMayNotMakeIsForecastAsTheRunsStop) {
    if (showRunsUnderWine() || programRunsUnderWine()) {
        GTEST_SKIP() << "POSIX only: the Windows programs take no other account's rights";
    }
    struct Case {
        const char* what;
        // A path from the board's directory: one of the two files, or the data directory itself,
        // where a missing write permission prevents the making of a new file.
        std::string_view locked;  // made read-only
        std::vector<std::string> messages;
        Foreseen foreseen;
    };
    const std::string denied = "(the copy cannot be written)";
    // The stop depends on which write comes first. For a good number the line is echoed before the
    // copy, for a bad number the mark comes before the echo, and the flag is written after the
    // copy; hence the different phrases and echoed lines.
    const Case cases[] = {
        {"a short-message file without write permission",
         messagesName,
         {noticeRecord(" #7   ")},
         {1, 75, denied, "7   \r\n"}},
        // A bad number's notice is marked first, and that write fails with
        // nothing echoed.
        {"the same, its first notice's number bad",
         messagesName,
         {noticeRecord(" #-5  "), noticeRecord(" #7   ")},
         {1, 75, "(its mark cannot be written, and no line is echoed)", ""}},
        {"a user file without write permission",
         usersName,
         {noticeRecord(" #7   ")},
         {1, 75, "(user 7's flag cannot be written)", "7   \r\n"}},
        {"a data directory without write permission, and no short-message file",
         "data",
         {},
         {0, 75, "missing, and cannot be created: Permission denied", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempBoard board;
        writeBoard(board, c.messages);
        const fs::path locked = board.path(c.locked);
        // Removes the write permission for everyone, so the result is the same whether the run has
        // the owner's rights or another account's.
        fs::permissions(locked,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        // Permission bits do not hold root back, so on a board that root owns the run would
        // succeed. Giving the board to nobody makes both programs take that account's rights, and
        // these the bits do stop.
        if (::geteuid() == 0) giveTo(board.root(), nobody);
        expectForeseenAsTheRunGoes(board, c.foreseen);
        // Gives the owner's permission back, because entries of a directory without it cannot be
        // deleted by an ordinary user when the board is cleaned up.
        fs::permissions(locked, fs::perms::owner_write, fs::perm_options::add);
    }
}

// The board's name is the one text of the document that comes from outside
// as it is: any byte sequence in it that is not well-formed UTF-8 is
// written byte by byte, as the code points of the bytes' values, so that the
// document is strict UTF-8 whatever the name.
TEST(ShowJsonForm, IsStrictUtf8WhateverTheBoardsName) {
    if (showRunsUnderWine()) GTEST_SKIP() << "POSIX only: a name's bytes as they are on disk";
    struct Case {
        const char* what;
        std::string name;
        bool wellFormed;
    };
    // The ill-formed names cover the ways a decoder can be too lenient: forms longer than needed,
    // values outside the allowed range, and sequences that are cut short or lack a lead byte. In
    // these literals a hex escape takes in every hex digit after it, so the character that follows
    // one must not be such a digit; x is not.
    const Case cases[] = {
        {"UTF-8 of one to four bytes", "b\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"an overlong two-byte form", "b\xC0\xAF", false},
        {"an overlong three-byte form", "b\xE0\x80\xAF", false},
        {"an overlong four-byte form", "b\xF0\x80\x80\xAF", false},
        {"a surrogate", "b\xED\xA0\x80", false},
        {"past U+10FFFF", "b\xF4\x90\x80\x80", false},
        {"a lead byte past F4", "b\xF5\x80\x80\x80", false},
        {"cut short at the end", "b\xE2\x82", false},
        {"cut short before another character", "b\xE2\x82x", false},
        {"a continuation byte alone", "b\x80x", false},
    };
    TempBoard parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each name gets a board of its own below one parent, and vantelos-show is started in the
        // parent, so the name reaches the program as the DIR argument with its bytes unchanged.
        fs::create_directories(parent.path(c.name + "/data"));
        parent.write(c.name + "/data/users.dat", userFileBytes(2));
        const ProgramResult shown = runShow(parent.root(), {"--json", c.name});
        ASSERT_EQ(shown.exitStatus, 0) << shown.errors;
        EXPECT_TRUE(isStrictUtf8(shown.output)) << hex(shown.output.substr(0, 40));
        const std::string board = parseJson(shown.output)["board"].text;
        // A well-formed name must come back as it is. For the others the code points are turned
        // back into bytes: a lone byte 80 is written as code point 80 and becomes 80 again. This
        // works for the whole text because the well-formed parts of those names are ASCII, where
        // code point and byte are equal.
        EXPECT_EQ(hex(c.wellFormed ? board : codePointsAsBytes(board)), hex(c.name));
    }
}

}  // namespace
}  // namespace vantelos::testing
