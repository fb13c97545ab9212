// The real program against faults that the kernel itself raises: a full
// disk, a file-size limit, a read-only file system, files that the user may
// not write, and a file system with no free inode. The tmpfs rows need root
// and skip cleanly without it or when the mount is refused; every mount is
// undone in the fixture's teardown, lazily when it is still busy.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Account.h"
#include "support/Board.h"

namespace vantelos {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::TempBoard;

using testing::fatalReport;
using testing::sameBytes;

// Runs the program with a file-size limit set in the child before it starts.
ProgramResult launch(const fs::path& directory, std::optional<rlim_t> fileSizeLimit) {
    testing::ProgramLaunch run;
    run.prepareChild = [fileSizeLimit] {
        if (!fileSizeLimit) return true;
        const rlimit limit{*fileSizeLimit, *fileSizeLimit};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    return testing::runProgram(directory, run);
}

void expectCleanExit(const ProgramResult& result) {
    EXPECT_EQ(result.exitStatus, 0) << "125 to 127: the child could not be set up";
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.errors, "");
}

// A tmpfs over a directory for as long as the object lives.
class TmpfsMount {
public:
    TmpfsMount(fs::path target, std::string options)
        : target_(std::move(target)), options_(std::move(options)) {
        if (::mount("tmpfs", target_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options_.c_str()) ==
            0) {
            mounted_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~TmpfsMount() {
        if (mounted_ && ::umount2(target_.c_str(), 0) != 0) ::umount2(target_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    bool remountReadOnly() {
        return ::mount("tmpfs", target_.c_str(), "tmpfs",
                       MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, options_.c_str()) == 0;
    }

private:
    fs::path target_;
    std::string options_;
    bool mounted_ = false;
    std::string error_;
};

// Writes to `path` until the file system refuses: afterwards no block is free.
void fillBlocks(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string chunk(4096, 'f');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    const int error = errno;
    ::close(fd);
    EXPECT_EQ(error, ENOSPC);
}

// Makes empty files in `directory` until no inode is left.
void fillInodes(const fs::path& directory) {
    for (int i = 0;; ++i) {
        const fs::path file = directory / ("filler" + std::to_string(i));
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            EXPECT_EQ(errno, ENOSPC) << std::strerror(errno);
            return;
        }
        ::close(fd);
        ASSERT_LT(i, 10000) << "the inode limit did not take";
    }
}

using testing::messagesWithNotice;

std::string marked(std::string messages, int notice) {
    messages[static_cast<std::size_t>(notice - 1) * testing::recordWidth + 1] = '!';
    return messages;
}

std::string flagged(std::string users, std::size_t user) {
    users[testing::flagOffset(user)] = static_cast<char>(users[testing::flagOffset(user)] | 4);
    return users;
}

// A user file of `count` records that is all hole: on a full disk, writing
// any byte of it needs a block that is not there.
void writeHoleUsers(const TempBoard& board, std::size_t count) {
    board.writeUsers("");
    fs::resize_file(board.path("data/users.dat"), count * testing::userWidth);
}

// After the failure the notice waits, unmarked, with no copy and no flag;
// once there is room, the next run forwards it with its flag. The notice is
// to user 3.
void expectForwardedOnceThereIsRoom(const TempBoard& board, const std::string& messages,
                                    const std::string& users, int notice,
                                    const ProgramResult& again) {
    expectCleanExit(again);
    EXPECT_EQ(again.output, "3 at\r\n");
    EXPECT_EQ(board.messages().size(), messages.size() + testing::recordWidth);
    EXPECT_TRUE(sameBytes(board.messages().substr(0, messages.size()), marked(messages, notice)));
    EXPECT_TRUE(sameBytes(board.users(), flagged(users, 3))) << "the flag comes with the copy";
}

class KernelFaultTest : public ::testing::Test {
protected:
    static bool isRoot() { return ::geteuid() == 0; }

    // Puts a tmpfs under the board's data directory.
    bool mountData(const std::string& options) {
        mount_.emplace(board_.path("data"), options);
        return mount_->mounted();
    }

    void TearDown() override { mount_.reset(); }

    TempBoard board_;
    std::optional<TmpfsMount> mount_;  // declared after the board: unmounted first
};

#define SKIP_UNLESS_ROOT() \
    if (!isRoot()) GTEST_SKIP() << "needs root to mount a file system"
#define MOUNT_DATA_OR_SKIP(options) \
    if (!mountData(options)) GTEST_SKIP() << "tmpfs mount refused: " << mount_->error()

TEST_F(KernelFaultTest, AFullDiskLeavesNoTornRecordAndTheNoticeWaiting) {
    SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        int records;
        const char* size;
        bool holeUsers;
    };
    // 25 records end 21 bytes before a page boundary, so the append stores
    // 21 bytes before the disk is full; 4096 records end on one, so the
    // append stores nothing at all. 20 records leave room for the copy in
    // their last page, and the flag byte, in a hole, finds no block.
    const Case cases[] = {{"the append torn at a page boundary", 25, "64k", false},
                          {"the append stores nothing", 4096, "1m", false},
                          {"the flag byte in a hole of the user file", 20, "64k", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        MOUNT_DATA_OR_SKIP(std::string("size=") + c.size + ",mode=0755");
        const std::string messages = messagesWithNotice(c.records, 3);
        board_.write("data/shortmsg.dat", messages);
        if (c.holeUsers) {
            writeHoleUsers(board_, 4);
        } else {
            board_.writeUsers(testing::userFileBytes(4));
        }
        const std::string users = board_.users();
        fillBlocks(board_.path("data/filler"));
        struct statvfs space {};
        ASSERT_EQ(::statvfs(board_.path("data").c_str(), &space), 0);
        ASSERT_EQ(space.f_bfree, 0u) << "the disk is not full";

        const ProgramResult result = testing::runProgram(board_.root());
        expectCleanExit(result);
        EXPECT_EQ(result.output, "3 at\r\n" + fatalReport("Disk full", "0000:0003"));
        EXPECT_EQ(board_.messages().size(), messages.size()) << "cut back to its length";
        EXPECT_TRUE(sameBytes(board_.messages(), messages))
            << "the notice is put back, to be forwarded later";
        EXPECT_TRUE(sameBytes(board_.users(), users));

        // Making room is all it takes.
        fs::remove(board_.path("data/filler"));
        expectForwardedOnceThereIsRoom(board_, messages, users, 3,
                                       testing::runProgram(board_.root()));
    }
}

TEST_F(KernelFaultTest, AFileSizeLimitLeavesTheFileCutBackAndTheNoticeWaiting) {
    VANTELOS_POSIX_ONLY("a file-size limit has no Windows counterpart");
    // No root needed: any process may lower its own limit.
    const std::string messages = messagesWithNotice(7, 5);
    const std::string users = testing::userFileBytes(4);
    struct Case {
        const char* name;
        rlim_t limit;
    };
    // User 3's flag byte is at 5073, past both limits.
    const Case cases[] = {{"the append stores 100 of its 163 bytes", messages.size() + 100},
                          {"the copy fits, the flag byte lies past the limit",
                           messages.size() + testing::recordWidth + 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board_.write("data/shortmsg.dat", messages);
        board_.writeUsers(users);

        const ProgramResult result = launch(board_.root(), c.limit);
        expectCleanExit(result);
        EXPECT_EQ(result.output, "3 at\r\n" + fatalReport("Disk full", "0000:0005"));
        EXPECT_TRUE(sameBytes(board_.messages(), messages));
        EXPECT_TRUE(sameBytes(board_.users(), users));

        expectForwardedOnceThereIsRoom(board_, messages, users, 5,
                                       launch(board_.root(), std::nullopt));
    }
}

TEST_F(KernelFaultTest, AReadOnlyFileSystemFailsAtTheFirstWriteAndAtTheCreate) {
    SKIP_UNLESS_ROOT();
    MOUNT_DATA_OR_SKIP("size=1m,mode=0755");
    const std::string messages = messagesWithNotice(6, 4);
    board_.write("data/shortmsg.dat", messages);
    board_.writeUsers(testing::userFileBytes(4));
    ASSERT_TRUE(mount_->remountReadOnly()) << std::strerror(errno);
    const auto before = board_.snapshot();

    // Wine reports a read-only mount as ERROR_ACCESS_DENIED, never as
    // ERROR_WRITE_PROTECT, so there the run ends in "any other refusal".
    const char* const refused =
        testing::programRunsUnderWine() ? "Path/File access error" : "Permission denied";
    ProgramResult result = testing::runProgram(board_.root());
    expectCleanExit(result);
    // Records 1 to 4 are read; the notice's copy is the first write, and a
    // notice whose copy could not be stored still echoes its line.
    EXPECT_EQ(result.output, "3 at\r\n" + fatalReport(refused, "0000:0004"));
    EXPECT_EQ(board_.snapshot(), before);

    // A missing short-message file cannot be made on a write-protected medium.
    TearDown();
    MOUNT_DATA_OR_SKIP("size=1m,mode=0755");
    board_.writeUsers(testing::userFileBytes(4));
    ASSERT_TRUE(mount_->remountReadOnly()) << std::strerror(errno);
    result = testing::runProgram(board_.root());
    expectCleanExit(result);
    EXPECT_EQ(result.output, fatalReport(refused, "0000:0000"));
    EXPECT_FALSE(board_.exists("data/shortmsg.dat"));
}

TEST_F(KernelFaultTest, FilesTheUserMayNotWriteAreReadToTheEndThenTheFirstWriteFails) {
    VANTELOS_POSIX_ONLY("runs the program as another user");
    const std::string messages = messagesWithNotice(6, 6);  // the notice last
    const std::string users = testing::userFileBytes(4);
    board_.write("data/shortmsg.dat", messages);
    board_.writeUsers(users);
    const auto readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(board_.path("data/shortmsg.dat"), readable);
    fs::permissions(board_.path("data/users.dat"), readable);

    // Root may write anything, so root runs the program as nobody; anyone
    // else is refused as themselves.
    std::optional<testing::AsAccount> as;
    testing::ProgramLaunch how;
    if (isRoot()) {
        as.emplace(testing::nobody);
        VANTELOS_SKIP_UNLESS_RUNNABLE(*as);
        const auto traversable = fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec;
        fs::permissions(board_.root(), traversable);
        fs::permissions(board_.path("data"), traversable);
        how = as->launch(testing::programPath());
    }
    const auto before = board_.snapshot();
    const ProgramResult result = testing::runProgram(board_.root(), how);
    expectCleanExit(result);
    // The failure address is the last record: every record before it was
    // read. Its copy is the first write, refused after the line is echoed.
    EXPECT_EQ(result.output, "3 at\r\n" + fatalReport("Path/File access error", "0000:0006"));
    EXPECT_EQ(board_.snapshot(), before);
}

// The file itself mounted read-only over itself, for as long as the object
// lives.
class ReadOnlyBind {
public:
    explicit ReadOnlyBind(fs::path file) : file_(std::move(file)) {
        mounted_ = ::mount(file_.c_str(), file_.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (mounted_) {
            readOnly_ = ::mount(nullptr, file_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                                nullptr) == 0;
        }
    }
    ~ReadOnlyBind() {
        if (mounted_ && ::umount2(file_.c_str(), 0) != 0) ::umount2(file_.c_str(), MNT_DETACH);
    }
    ReadOnlyBind(const ReadOnlyBind&) = delete;
    ReadOnlyBind& operator=(const ReadOnlyBind&) = delete;

    bool readOnly() const { return readOnly_; }

private:
    fs::path file_;
    bool mounted_ = false;
    bool readOnly_ = false;
};

// The user file can be read but not written, the short-message file can:
// the flag write is the one that fails, after the copy. The notice must not
// be left marked and copied with its user never told.
TEST_F(KernelFaultTest, AUserFileThatCannotBeWrittenLeavesTheNoticeWaiting) {
    const std::string messages = messagesWithNotice(6, 4);
    const std::string users = testing::userFileBytes(4);
    board_.write("data/shortmsg.dat", messages);
    board_.writeUsers(users);
    const fs::path usersFile = board_.path("data/users.dat");

    // Root may write a file without write permission, but not one on a
    // read-only mount; anyone else is stopped by the permission.
    std::optional<ReadOnlyBind> bind;
    const char* refused = "Path/File access error";
    if (isRoot()) {
        bind.emplace(usersFile);
        if (!bind->readOnly()) GTEST_SKIP() << "read-only bind mount refused";
        // Wine reports a read-only mount as a refusal of access.
        if (!testing::programRunsUnderWine()) refused = "Permission denied";
    } else {
        fs::permissions(usersFile,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    const ProgramResult result = testing::runProgram(board_.root());
    expectCleanExit(result);
    EXPECT_EQ(result.output, "3 at\r\n" + fatalReport(refused, "0000:0004"));
    EXPECT_TRUE(sameBytes(board_.messages(), messages)) << "no copy, and the notice as it was";
    EXPECT_TRUE(sameBytes(board_.users(), users));

    bind.reset();
    fs::permissions(usersFile, fs::perms::owner_write, fs::perm_options::add);
    expectForwardedOnceThereIsRoom(board_, messages, users, 4, testing::runProgram(board_.root()));
}

TEST_F(KernelFaultTest, NoFreeInodeForAMissingShortMessageFile) {
    SKIP_UNLESS_ROOT();
    MOUNT_DATA_OR_SKIP("size=1m,nr_inodes=16,mode=0755");
    board_.writeUsers(testing::userFileBytes(4));
    fillInodes(board_.path("data"));
    const auto before = board_.snapshot();

    const ProgramResult result = testing::runProgram(board_.root());
    expectCleanExit(result);
    EXPECT_EQ(result.output, fatalReport("Too many files", "0000:0000"));
    EXPECT_EQ(board_.snapshot(), before) << "nothing created";
    EXPECT_FALSE(board_.exists("data/shortmsg.dat"));
}

}  // namespace
}  // namespace vantelos
