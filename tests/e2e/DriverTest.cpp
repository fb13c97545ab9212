#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Board.h"
#include "support/Json.h"
#include "support/posix/OpenWatch.h"

namespace vantelos {
namespace {

using testing::TempBoard;

using testing::locationNotice;

TEST(DriverTest, TheLocationNoticeWhenTheUserFileCannotBeOpened) {
    struct Case {
        const char* name;
        void (*layout)(const TempBoard&);
    };
    const Case cases[] = {
        {"no data directory",
         [](const TempBoard& b) { std::filesystem::remove_all(b.path("data")); }},
        {"no user file", [](const TempBoard&) {}},
        {"no user file, but a short-message file",
         [](const TempBoard& b) { b.writeMessages({testing::noticeRecord(" #42 f")}); }},
        {"a user file that is a directory",
         [](const TempBoard& b) { std::filesystem::create_directories(b.path("data/users.dat")); }},
        {"a data directory that is a file",
         [](const TempBoard& b) {
             std::filesystem::remove_all(b.path("data"));
             b.write("data", "not a directory");
         }},
    };
    ASSERT_EQ(locationNotice.size(), 115u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempBoard board;
        c.layout(board);
        const auto before = board.snapshot();
        const testing::ProgramResult result = testing::runProgram(board.root());
        EXPECT_EQ(result.output, locationNotice);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(board.snapshot(), before) << "no file may be created or changed";
    }
}

TEST(DriverTest, AMissingShortMessageFileIsCreatedEmptyAndNothingPrinted) {
    TempBoard board;
    board.writeUsers("");
    const testing::ProgramResult result = testing::runProgram(board.root());
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitStatus, 0);
    ASSERT_TRUE(board.exists("data/shortmsg.dat"));
    EXPECT_EQ(board.messages(), "");
}

TEST(DriverTest, NamesMatchWithoutRegardToCase) {
    TempBoard board;
    std::filesystem::remove_all(board.path("data"));
    board.write("DATA/USERS.DAT", testing::userFileBytes(50));
    board.write("DATA/ShortMsg.Dat", testing::noticeRecord(" #42 f"));
    const testing::ProgramResult result = testing::runProgram(board.root());
    EXPECT_EQ(result.output, "42 f\r\n");
    EXPECT_EQ(board.read("DATA/ShortMsg.Dat").size(), 2u * 163);
    EXPECT_FALSE(board.exists("DATA/shortmsg.dat"));

    // A missing short-message file is made inside the data directory found.
    TempBoard fresh;
    std::filesystem::remove_all(fresh.path("data"));
    fresh.write("Data/Users.dat", "");
    EXPECT_EQ(testing::runProgram(fresh.root()).output, "");
    EXPECT_TRUE(fresh.exists("Data/shortmsg.dat"));
    EXPECT_FALSE(fresh.exists("data"));
}

// Puts something that is no plain file under `path`; false when the host
// cannot make it.
using MakeKind = bool (*)(const std::filesystem::path& path);

bool makeSocket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (name.size() >= sizeof address.sun_path) return false;
    std::copy(name.begin(), name.end(), address.sun_path);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (listening < 0) return false;
    const bool bound =
        ::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(listening);  // the socket's name stays in the directory
    return bound;
}

// A directory, a pipe, a device or a socket under either data-file name is
// refused as what it is, whatever the access: the user file's gives the
// location notice, the short-message file's "Path/File access error" at the
// open, before any byte is written. (A pipe once gave 68, from an open for
// writing only tried after it.)
TEST(DriverTest, ADirectoryPipeDeviceOrSocketUnderADataFileNameIsRefusedAsSuch) {
    struct Kind {
        const char* name;
        MakeKind make;
    };
    const Kind kinds[] = {
        {"a directory",
         [](const std::filesystem::path& path) { return std::filesystem::create_directory(path); }},
        {"a named pipe",
         [](const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0644) == 0; }},
        {"a character device",
         [](const std::filesystem::path& path) {
             std::filesystem::create_symlink("/dev/null", path);
             return true;
         }},
        {"a socket", makeSocket},
    };
    struct Name {
        const char* file;
        std::string output;
    };
    const Name names[] = {
        {"data/users.dat", locationNotice},
        {"data/shortmsg.dat", testing::fatalReport("Path/File access error", "0000:0000")},
    };
    for (const Name& name : names) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + " as " + name.file);
            TempBoard board;
            board.writeMessages({testing::noticeRecord(" #1 x")});
            board.writeUsers(testing::userFileBytes(3));
            std::filesystem::remove(board.path(name.file));
            ASSERT_TRUE(kind.make(board.path(name.file)));
            const auto before = board.snapshot();
            const testing::ProgramResult result = testing::runProgram(board.root());
            EXPECT_EQ(result.output, name.output);
            EXPECT_EQ(result.errors, "");
            EXPECT_EQ(result.exitStatus, 0);
            EXPECT_EQ(board.snapshot(), before);
        }
    }
}

// Neither program opens a pipe or a device under a data-file name, not
// even to refuse it: what is there is known before the open. (A device
// opened for reading and writing may act on the open alone.)
TEST(DriverTest, APipeOrADeviceUnderADataFileNameIsNeverOpened) {
    VANTELOS_POSIX_ONLY("a pipe and a device node of the board's own");
    struct Kind {
        const char* name;
        MakeKind make;
    };
    const Kind kinds[] = {
        {"a named pipe",
         [](const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0644) == 0; }},
        // A null device of its own, so that no other opener of /dev/null is
        // seen; only root may make one.
        {"a character device",
         [](const std::filesystem::path& path) {
             return ::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
         }},
    };
    for (const char* file : {"data/users.dat", "data/shortmsg.dat"}) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + " as " + file);
            TempBoard board;
            board.writeMessages({testing::noticeRecord(" #1 x")});
            board.writeUsers(testing::userFileBytes(3));
            std::filesystem::remove(board.path(file));
            if (!kind.make(board.path(file))) continue;  // no device node without root
            testing::OpenWatch watch(board.path(file));
            ASSERT_TRUE(watch.watching());
            EXPECT_EQ(testing::runProgram(board.root()).exitStatus, 0);
            EXPECT_EQ(watch.opens(), 0) << "vantelos opened it";
            // The user file's is an error; the short-message file's is the
            // run's stop at its open, foreseen.
            EXPECT_EQ(testing::runShow(board.root(), {}).exitStatus,
                      std::string_view(file) == "data/users.dat" ? 1 : 0);
            EXPECT_EQ(watch.opens(), 0) << "vantelos-show opened it";
        }
    }
}

TEST(DriverTest, BoardsWithoutNoticesAreLeftByteForByte) {
    struct Case {
        const char* name;
        std::string messages;
    };
    const std::string ordinary = testing::messageRecord(7, "hello there");
    const std::string nearMiss = testing::messageRecord(2, "* Illegal logon attempt! #5");
    const Case cases[] = {
        {"empty", ""},
        {"ordinary messages", ordinary + nearMiss + ordinary},
        // The trailing 22 bytes are never visited.
        {"a trailing partial record", ordinary + ordinary + ordinary + ordinary + ordinary +
                                          ordinary + testing::noticeRecord(" #3").substr(0, 22)},
        {"162 bytes", testing::noticeRecord(" #3").substr(0, 162)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempBoard board;
        board.writeUsers(testing::userFileBytes(10));
        board.write("data/shortmsg.dat", c.messages);
        const auto before = board.snapshot();
        const testing::ProgramResult result = testing::runProgram(board.root());
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(board.snapshot(), before);
    }
}

TEST(DriverTest, AFileThatRoundsUpToAWholeRecordVisitsThePartialRecord) {
    // 131,072 whole records and 162 bytes: the count rounds to 131,073 in
    // single precision, so the partial record is read (its missing byte as
    // 0) and forwarded when it holds a notice.
    TempBoard board;
    board.writeUsers(testing::userFileBytes(10));
    board.write("data/shortmsg.dat", "");
    const auto path = board.path("data/shortmsg.dat");
    std::filesystem::resize_file(path, 131'072ULL * 163);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        const std::string notice = testing::noticeRecord(" #3");
        out.write(notice.data(), 162);
    }
    const testing::ProgramResult result = testing::runProgram(board.root());
    EXPECT_EQ(result.output, "3   \r\n");
    // The copy goes to the next free record number, 131,074.
    EXPECT_EQ(std::filesystem::file_size(path), 131'074ULL * 163);
}

TEST(DriverTest, InABigFileTheCountsPrecisionPutsTheCopyOverAHalfRecord) {
    // 65,535 whole records and 82 bytes: in a small file 82 bytes would be
    // kept and the copy put after them, but here the count, 65,535.504 as a
    // single, gives a next free record of 65,536.5, which rounds to the even
    // 65,536: the copy covers the partial record. Stored files may depend on
    // this, so it stays.
    TempBoard board;
    board.writeUsers(testing::userFileBytes(10));
    const std::string notice = testing::noticeRecord(" #3");
    board.write("data/shortmsg.dat", notice);
    const auto path = board.path("data/shortmsg.dat");
    std::filesystem::resize_file(path, 65'535ULL * 163 + 82);
    EXPECT_EQ(testing::runProgram(board.root()).output, "3   \r\n");
    EXPECT_EQ(std::filesystem::file_size(path), 65'536ULL * 163);
}

// 65,536 whole records and 81 bytes, a sparse file: the count is 65,536.5,
// and a counter kept as a single put the second copy into the first one's
// record, 65,538, and the fourth into the third's. Each copy gets a record
// of its own, one after the other, and vantelos-show foresees each of them.
TEST(DriverTest, WhereTheCountIsAHalfEveryCopyGetsARecordOfItsOwn) {
    TempBoard board;
    const std::string users = testing::userFileBytes(10);
    board.writeUsers(users);
    std::string notices;
    for (int user = 2; user <= 5; ++user) {
        notices +=
            testing::noticeRecord(" #" + std::to_string(user) + " at 02:0" + std::to_string(user));
    }
    board.write("data/shortmsg.dat", notices);
    const auto path = board.path("data/shortmsg.dat");
    constexpr std::uintmax_t whole = 65'536ULL * testing::recordWidth;
    std::filesystem::resize_file(path, whole);
    const std::string partial(81, 'p');
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(partial.data(), static_cast<std::streamsize>(partial.size()));
    }

    const testing::Json shown =
        testing::parseJson(testing::runShow(board.root(), {"--json"}).output);
    std::vector<std::int64_t> foreseen;
    for (const testing::Json& notice : shown["notices"].items) {
        foreseen.push_back(notice["copyRecord"].integer());
    }
    EXPECT_EQ(foreseen, (std::vector<std::int64_t>{65'538, 65'539, 65'540, 65'541}));

    EXPECT_EQ(testing::runProgram(board.root()).output, "2 at\r\n3 at\r\n4 at\r\n5 at\r\n");
    const std::string after = board.messages();
    ASSERT_EQ(after.size(), 65'541ULL * testing::recordWidth);
    EXPECT_EQ(after.substr(whole, testing::recordWidth), partial + std::string(82, '\0'))
        << "the partial record kept, made whole with zero bytes";
    std::string flagged = users;
    for (std::size_t k = 1; k <= 4; ++k) {
        SCOPED_TRACE("notice " + std::to_string(k));
        const std::size_t user = k + 1;
        std::string copy = notices.substr((k - 1) * testing::recordWidth, testing::recordWidth);
        copy[1] = '!';
        EXPECT_EQ(after.substr((k - 1) * testing::recordWidth, testing::recordWidth), copy);
        copy[161] = static_cast<char>(user);
        EXPECT_EQ(after.substr((65'537 + k - 1) * testing::recordWidth, testing::recordWidth), copy)
            << "its copy in record " << 65'537 + k;
        flagged[testing::flagOffset(user)] = 4;
    }
    EXPECT_EQ(board.users(), flagged);
}

// The file's length is taken in full, past what 32 bits hold signed: at
// 2^31 bytes or more the run refuses the file before its first record, and
// at 2^31 - 1 the copy, which would end past that, is refused as a full
// disk. Both files are sparse, all hole past the notice.
TEST(DriverTest, TheLengthsAround2To31BytesAreRefusedBeforeAnyWrite) {
    struct Case {
        std::uintmax_t length;
        std::string output;
    };
    const Case cases[] = {
        {std::uintmax_t{1} << 31, testing::fatalReport("Bad record number", "0000:0000")},
        {(std::uintmax_t{1} << 31) - 1,
         "3 at\r\n" + testing::fatalReport("Disk full", "0000:0001")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        TempBoard board;
        const std::string users = testing::userFileBytes(10);
        board.writeUsers(users);
        board.write("data/shortmsg.dat", testing::messagesWithNotice(1, 1));
        const auto path = board.path("data/shortmsg.dat");
        std::filesystem::resize_file(path, c.length);
        const testing::ProgramResult result = testing::runProgram(board.root());
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(std::filesystem::file_size(path), c.length);
        EXPECT_EQ(board.users(), users);
    }
}

}  // namespace
}  // namespace vantelos

namespace vantelos {
namespace {

TEST(DriverTest, ClosedStandardStreamsNeverReceiveADataFile) {
    // Started with its standard streams closed, the program would otherwise
    // open a data file on descriptor 1 and write its echo lines into it.
    VANTELOS_POSIX_ONLY(
        "closed descriptors; a missing standard handle on Windows is null, never reused");
    TempBoard board;
    board.writeUsers(testing::userFileBytes(50));
    const std::string ordinary = testing::messageRecord(7, "hello");
    const std::string notice = testing::noticeRecord(" #42 f");
    board.writeMessages({ordinary, notice});

    testing::ProgramLaunch launch;
    launch.prepareChild = [] {
        ::close(0);
        ::close(1);
        ::close(2);
        return true;
    };
    const testing::ProgramResult result = testing::runProgram(board.root(), launch);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "");

    std::string marked = notice;
    marked[1] = '!';
    std::string copy = marked;
    copy[161] = 42;
    copy[162] = 0;
    EXPECT_EQ(board.messages(), ordinary + marked + copy);
    std::string users = testing::userFileBytes(50);
    users[testing::flagOffset(42)] = 4;
    const std::string after = board.users();
    EXPECT_EQ(after.size(), users.size());
    EXPECT_TRUE(after == users) << "the user file holds more than the flag: "
                                << testing::hex(after.substr(0, 8));
}

}  // namespace
}  // namespace vantelos
