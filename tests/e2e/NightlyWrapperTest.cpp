// The nightly-job wrappers of packaging/examples, each run as cron, a
// systemd timer or the Task Scheduler runs it: installed beside the
// programs, in a folder that cron's PATH does not hold. Each appends a
// dated line, the forecast's summary line and the run's output to the log
// on every run; runs again after a bad user number; and exits with 1, the
// reports and the log's name on standard output, only when a run ended in
// a report or could not run.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/Account.h"
#include "support/Board.h"

namespace vantelos::testing {
namespace {

namespace fs = std::filesystem;

// cron's PATH: the programs are on neither part of it.
constexpr const char* cronPath = "/usr/bin:/bin";

// A copy of a program in `folder`, under `name`, that any user can start:
// in a cross build, a script that starts the copy through the emulator.
void installProgram(const std::string& program, const fs::path& folder, const std::string& name) {
    if (!programsRunUnderEmulator()) {
        fs::copy_file(program, folder / name);
        letEveryoneRun(folder / name);
        return;
    }
    const fs::path binary = folder / (name + ".bin");
    fs::copy_file(program, binary);
    letEveryoneRun(binary);
    std::string script = "#!/bin/sh\nexec";
    for (const std::string& word : commandLine(binary.string(), {})) script += " '" + word + "'";
    std::ofstream(folder / name) << script << " \"$@\"\n";
    letEveryoneRun(folder / name);
}

// The shell script as a sysop installs it, with vantelos and vantelos-show
// beside it, in a folder that every user may enter (the board's owner runs
// it there too).
class ShellInstall {
public:
    explicit ShellInstall(bool withShow = true) {
        letEveryoneRun(folder_.root());
        fs::create_directory(bin());
        letEveryoneRun(bin());
        fs::copy_file(std::string(VANTELOS_SOURCE_DIR) + "/packaging/examples/vantelos-nightly.sh",
                      wrapper());
        letEveryoneRun(wrapper());
        installProgram(VANTELOS_BINARY, bin(), "vantelos");
        if (withShow) installProgram(VANTELOS_SHOW_BINARY, bin(), "vantelos-show");
    }
    fs::path bin() const { return folder_.path("bin"); }
    fs::path wrapper() const { return bin() / "vantelos-nightly"; }

private:
    TempBoard folder_;
};

struct ShellRun {
    fs::path directory;  // where it is started; the board's parent by default
    std::vector<std::pair<std::string, std::string>> environment = {};
    std::function<bool()> asUser = {};
};

ProgramResult runShellWrapper(const ShellInstall& install, const std::string& board,
                              const std::string& log, const ShellRun& run) {
    ProgramLaunch launch;
    launch.program = install.wrapper().string();
    launch.arguments = {board, log};
    launch.prepareChild = [&run] {
        if (::setenv("PATH", cronPath, 1) != 0 || ::unsetenv("CDPATH") != 0) return false;
        for (const auto& [name, value] : run.environment) {
            if (::setenv(name.c_str(), value.c_str(), 1) != 0) return false;
        }
        return !run.asUser || run.asUser();
    };
    return runProgram(run.directory, launch);
}

std::string windowsPath(const fs::path& path) {
    std::string name = "Z:" + path.string();
    for (char& c : name) {
        if (c == '/') c = '\\';
    }
    return name;
}

// The batch file under `wine cmd /c`, with CR LF as the zip carries it;
// the programs beside it, as the zip has them, or only on the PATH.
ProgramResult runBatchWrapper(const fs::path& folder, const fs::path& board, const fs::path& log,
                              bool programsBeside) {
    const fs::path batch = folder / "batch";
    const fs::path programs = programsBeside ? batch : folder / "programs";
    if (!fs::exists(batch)) {
        fs::create_directories(batch);
        fs::create_directories(programs);
        fs::copy_file(programPath(), programs / "vantelos.exe");
        fs::copy_file(showProgramPath(), programs / "vantelos-show.exe");
        std::string text;
        for (const char c : sourceText("packaging/examples/vantelos-nightly.bat")) {
            if (c == '\n') text += '\r';
            text += c;
        }
        std::ofstream(batch / "vantelos-nightly.bat", std::ios::binary) << text;
    }
    ProgramLaunch launch;
    launch.program = "cmd.exe";
    launch.arguments = {"/c", windowsPath(batch / "vantelos-nightly.bat"), windowsPath(board),
                        windowsPath(log)};
    if (!programsBeside) {
        // wine puts WINEPATH in front of the PATH that Windows programs see.
        const std::string searched = windowsPath(programs);
        launch.prepareChild = [searched] { return ::setenv("WINEPATH", searched.c_str(), 1) == 0; };
    }
    return runProgram(board.parent_path(), launch);
}

std::size_t countOf(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// A wrapper that can run here, given the board and the log; the line end
// that it writes to its log and its standard output.
struct Wrapper {
    std::string name;
    std::function<ProgramResult(const fs::path& board, const fs::path& log)> run;
    std::string lineEnd;
    // Run by root, the shell script opens its log only as the board's
    // owner: without a board, there is none, and it only tells.
    bool logsWithoutBoard;
};

bool runByRoot() { return ::geteuid() == 0; }

// The shell script, and under wine the batch file with its programs beside
// it and, unless one form stands for both, with them only on the PATH; each
// with a folder of its own.
std::vector<Wrapper> availableWrappers(bool bothBatchForms = true) {
    const auto shell = std::make_shared<ShellInstall>();
    std::vector<Wrapper> wrappers = {{"vantelos-nightly.sh",
                                      [shell](const fs::path& board, const fs::path& log) {
                                          return runShellWrapper(*shell, board.string(),
                                                                 log.string(),
                                                                 ShellRun{board.parent_path()});
                                      },
                                      "\n", !runByRoot()}};
    if (!programRunsUnderWine()) {
        std::cout << "vantelos-nightly.bat: needs the Windows programs under wine\n";
        return wrappers;
    }
    const auto folders = std::make_shared<TempBoard>();
    for (const bool beside : {true, false}) {
        if (!beside && !bothBatchForms) break;
        wrappers.push_back({beside ? "vantelos-nightly.bat beside the programs"
                                   : "vantelos-nightly.bat, the programs on the PATH",
                            [folders, beside](const fs::path& board, const fs::path& log) {
                                return runBatchWrapper(folders->path(beside ? "beside" : "path"),
                                                       board, log, beside);
                            },
                            "\r\n", true});
    }
    return wrappers;
}

// The report line as a wrapper writes it, with its line end.
std::string reportLine(const std::string& message, std::uint32_t record, const std::string& end) {
    std::string line = fatalReport(message, recordAddress(record));
    line = line.substr(line.find_first_not_of("\r\n"));
    return line.substr(0, line.size() - 2) + end;
}

TEST(NightlyWrapperTest, ExitsWithOneOnlyAfterAReportAndLogsEveryRun) {
    for (const Wrapper& wrapper : availableWrappers()) {
        SCOPED_TRACE(wrapper.name);
        const std::string& end = wrapper.lineEnd;
        TempBoard clean;
        clean.writeUsers(userFileBytes(10));
        clean.writeMessages({noticeRecord(" #7")});
        const fs::path cleanLog = clean.path("logs.txt");
        // The second run finds nothing to do and prints nothing: it is logged
        // all the same, with what the run was about to do.
        for (std::size_t run = 1; run <= 2; ++run) {
            const ProgramResult ran = wrapper.run(clean.root(), cleanLog);
            EXPECT_EQ(ran.exitStatus, 0) << ran.output << ran.errors;
            EXPECT_EQ(ran.output, "") << "cron mails nothing after a good run";
            const std::string log = clean.read("logs.txt");
            EXPECT_EQ(countOf(log, "vantelos in "), run) << log;
            EXPECT_EQ(countOf(log, "7   " + end), 1u) << log;
            EXPECT_TRUE(contains(log, "\nNext run: 1 waiting (1 forward, 0 stop, 0 wait)")) << log;
        }
        EXPECT_TRUE(contains(clean.read("logs.txt"),
                             "\nNext run: 0 waiting (0 forward, 0 stop, 0 wait); 1 handled"));
        EXPECT_EQ(clean.messages().size(), 2 * recordWidth) << "the run was made";
        // A board that is not there: no run at all, and the sysop is told.
        const ProgramResult nowhere = wrapper.run(clean.path("nowhere"), cleanLog);
        EXPECT_EQ(nowhere.exitStatus, 1);
        EXPECT_TRUE(contains(nowhere.output, "no such directory")) << nowhere.output;
        EXPECT_EQ(countOf(clean.read("logs.txt"), "vantelos in "),
                  wrapper.logsWithoutBoard ? 3u : 2u);

        // A report that is no bad user number ends the night's runs.
        TempBoard failing;
        failing.writeUsers(userFileBytes(10));
        failing.writeMessages({noticeRecord(" #7")});
        fs::resize_file(failing.path("data/shortmsg.dat"), std::uint64_t{1} << 31);
        const ProgramResult result = wrapper.run(failing.root(), failing.path("logs.txt"));
        EXPECT_EQ(result.exitStatus, 1) << result.output << result.errors;
        const std::string report = reportLine("Bad record number", 0, end);
        EXPECT_EQ(result.output.substr(0, report.size()), report) << result.output;
        // The last line names the board and the log.
        const std::string last = result.output.substr(report.size());
        EXPECT_TRUE(contains(last, failing.root().filename().string())) << last;
        EXPECT_TRUE(contains(last, "logs.txt")) << last;
        EXPECT_EQ(countOf(last, "\n"), 1u) << last;
        const std::string log = failing.read("logs.txt");
        EXPECT_EQ(countOf(log, "vantelos in "), 1u) << log;
        EXPECT_TRUE(contains(log, "stops before the pass: 63 Bad record number" + end)) << log;
        EXPECT_TRUE(contains(log, report)) << log;
    }
}

// One night clears every bad user number: each run that stops at one has
// marked it, so the next run goes on past it.
TEST(NightlyWrapperTest, RunsAgainAfterABadUserNumberUntilNoneIsLeft) {
    for (const Wrapper& wrapper : availableWrappers()) {
        SCOPED_TRACE(wrapper.name);
        const std::string& end = wrapper.lineEnd;
        TempBoard board;
        board.writeUsers(userFileBytes(10));
        board.writeMessages({noticeRecord(" #7"), noticeRecord(" #-5"), noticeRecord(" #9"),
                             noticeRecord(" #9E99"), noticeRecord(" #8")});
        const ProgramResult result = wrapper.run(board.root(), board.path("log.txt"));
        EXPECT_EQ(result.exitStatus, 1) << result.output << result.errors;
        const std::string first = reportLine("Illegal function call", 2, end);
        const std::string second = reportLine("Overflow", 4, end);
        EXPECT_EQ(result.output.substr(0, first.size() + second.size()), first + second)
            << result.output;
        EXPECT_TRUE(contains(result.output, "2 of 3 runs ended in a report")) << result.output;

        const std::string log = board.read("log.txt");
        EXPECT_EQ(countOf(log, "vantelos in "), 3u) << log;
        EXPECT_EQ(countOf(log, "\nNext run: "), 3u) << log;
        EXPECT_TRUE(contains(log, "7   " + end + "-5  " + end + end + first)) << log;
        EXPECT_TRUE(contains(log, "9   " + end + "9E99" + end + end + second)) << log;
        EXPECT_TRUE(contains(log, "8   " + end)) << log;
        const ProgramResult after = runShow(board.root(), {"--check"});
        EXPECT_EQ(after.output,
                  "Next run: 0 waiting (0 forward, 0 stop, 0 wait); 5 handled, 3 copies\n");
        EXPECT_EQ(after.exitStatus, 0);
    }
}

TEST(NightlyWrapperTest, RunsAtMostTwentyTimesANight) {
    // The .bat beside its programs stands for both of its forms here.
    for (const Wrapper& wrapper : availableWrappers(false)) {
        SCOPED_TRACE(wrapper.name);
        TempBoard board;
        board.writeUsers(userFileBytes(10));
        board.writeMessages(std::vector<std::string>(22, noticeRecord(" #%")));
        const ProgramResult result = wrapper.run(board.root(), board.path("log.txt"));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(countOf(result.output, "Type mismatch in line"), 20u) << result.output;
        EXPECT_TRUE(contains(result.output, "20 runs stopped at a bad user number"))
            << result.output;
        EXPECT_EQ(countOf(board.read("log.txt"), "vantelos in "), 20u);
        EXPECT_TRUE(contains(runShow(board.root(), {"--check"}).output, "Next run: 2 waiting"));
    }
}

// The log holds a notice's echo in the safe form of a terminal, so that
// whoever reads it with cat or less gets no caller's escape sequence.
TEST(NightlyShellWrapperTest, NoControlByteOfANoticeReachesTheLog) {
    ShellInstall install;
    TempBoard board;
    board.writeUsers(userFileBytes(10));
    board.writeMessages({noticeRecord(" #\x1b]2;"), noticeRecord(" #\x1b[2J"),
                         noticeRecord(" #\x1b"
                                      "c"),
                         noticeRecord(" #\x9b"
                                      "8m"),
                         noticeRecord(" #\x07\x08\x7f\x01"), noticeRecord(" #7\r\n"),
                         noticeRecord(" #-5")});
    const ProgramResult result =
        runShellWrapper(install, board.root().string(), board.path("log").string(), {board.root()});
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    const std::string log = board.read("log");
    for (std::size_t i = 0; i < log.size(); ++i) {
        const auto byte = static_cast<unsigned char>(log[i]);
        EXPECT_FALSE((byte < 0x20 && byte != '\n') || (byte >= 0x7F && byte <= 0x9F))
            << "byte " << i << " of the log is " << static_cast<int>(byte) << ":\n"
            << log;
    }
    for (const char* shown :
         {"\n^[]2;\n", "\n^[[2J\n", "\n^[c  \n", "\n<9B>8m \n", "\n^G^H^?^A\n", "\n7\n\n \n"}) {
        EXPECT_TRUE(contains(log, shown)) << shown << " in\n" << log;
    }
    EXPECT_EQ(result.output.find('\r'), std::string::npos) << result.output;
}

// A failure reaches cron's mail: the reports, or why nothing ran, on
// standard output, and the board and the log named in the last line.
TEST(NightlyShellWrapperTest, AFailedRunIsToldOnStandardOutput) {
    ShellInstall install;
    // A vantelos that cannot run to its end, and one that could not take
    // the board owner's rights, as vantelos run by root tells it.
    ShellInstall broken;
    ShellInstall refused;
    const std::string rights =
        "vantelos: cannot take the rights of the board's owner (uid 4242): Operation not permitted";
    for (const auto& [folder, script] :
         {std::pair{broken.bin(), std::string("exit 3")},
          std::pair{refused.bin(), "printf '%s\\r\\n' \"" + rights + "\""}}) {
        fs::remove(folder / "vantelos");
        std::ofstream(folder / "vantelos") << "#!/bin/sh\n" << script << "\n";
        letEveryoneRun(folder / "vantelos");
    }
    TempBoard board;
    board.writeUsers(userFileBytes(10));
    board.writeMessages({noticeRecord(" #7")});
    struct Case {
        const char* what;
        const ShellInstall& install;
        std::string board;
        std::string told;
    };
    // Run by root, without a board there is no owner to log as.
    const std::string nowhere = board.path("nowhere").string();
    const Case cases[] = {
        {"no such board", install, nowhere,
         "vantelos-nightly: no such directory " + nowhere +
             (runByRoot() ? "; nothing was run, nothing was logged\n" : "\n")},
        {"vantelos ends badly", broken, board.root().string(),
         "vantelos-nightly: vantelos did not run to its end in " + board.root().string() +
             " (status 3)\n"},
        {"not the owner's rights", refused, board.root().string(), rights + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = board.path("log").string();
        const ProgramResult result = runShellWrapper(c.install, c.board, log, {board.root()});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.output.substr(0, c.told.size()), c.told) << result.output;
        if (c.board == nowhere && runByRoot()) continue;
        EXPECT_TRUE(contains(result.output.substr(c.told.size()), log)) << result.output;
        EXPECT_TRUE(contains(board.read("log"), c.told)) << board.read("log");
    }
    // A log that cannot be written: nothing is run, and that is told.
    const ProgramResult noLog = runShellWrapper(install, board.root().string(),
                                                board.path("none/log").string(), {board.root()});
    EXPECT_EQ(noLog.exitStatus, 1);
    EXPECT_EQ(noLog.output, "vantelos-nightly: cannot write the log " +
                                board.path("none/log").string() + "; nothing was run in " +
                                board.root().string() + "\n");
    EXPECT_EQ(noLog.errors, "");
    EXPECT_EQ(board.messages().size(), recordWidth) << "no run";
}

// A relative BOARD_DIR is the one below the directory the wrapper starts
// in, whatever CDPATH holds; and "-" is a directory, not $OLDPWD.
TEST(NightlyShellWrapperTest, ARelativeBoardIsTheOneBelowTheCurrentDirectory) {
    ShellInstall install;
    TempBoard here;
    TempBoard elsewhere;
    for (const char* name : {"b", "-"}) {
        for (const TempBoard* parent : {&here, &elsewhere}) {
            parent->write(std::string(name) + "/data/users.dat", userFileBytes(10));
            parent->write(std::string(name) + "/data/shortmsg.dat", noticeRecord(" #7"));
        }
    }
    for (const char* name : {"b", "-"}) {
        SCOPED_TRACE(name);
        const ProgramResult result = runShellWrapper(
            install, name, "log",
            {here.root(),
             {{"CDPATH", elsewhere.root().string()}, {"OLDPWD", elsewhere.root().string()}}});
        EXPECT_EQ(result.exitStatus, 0) << result.output << result.errors;
        EXPECT_EQ(here.read(std::string(name) + "/data/shortmsg.dat").size(), 2 * recordWidth);
        EXPECT_EQ(elsewhere.read(std::string(name) + "/data/shortmsg.dat").size(), recordWidth);
        EXPECT_TRUE(
            contains(here.read("log"),
                     "vantelos in " + std::string(name == std::string("-") ? "./-" : name)));
    }
}

// Run by root, from root's crontab, the wrapper takes the rights of the
// board's owner before it opens the log: with a passwd entry (nobody) and
// without one. Then a link cannot lead its writes to a root-only file,
// and what it creates is the owner's.
TEST(NightlyShellWrapperTest, RunByRootItWritesOnlyWhereTheBoardsOwnerMay) {
    if (!runByRoot()) GTEST_SKIP() << "needs root to run the wrapper as root";
    ShellInstall install;
    struct Owner {
        const char* what;
        Account account;
    };
    const Owner owners[] = {{"nobody", nobody}, {"a user without a passwd entry", unlisted}};
    for (const Owner& owner : owners) {
        SCOPED_TRACE(owner.what);
        if (owner.account.user == unlisted.user && ::system("getent passwd 4242 >/dev/null") == 0) {
            std::cout << "uid 4242 has a passwd entry here; the case without one is skipped\n";
            continue;
        }
        TempBoard board;
        board.writeUsers(userFileBytes(10));
        board.writeMessages({noticeRecord(" #7"), noticeRecord(" #-5"), noticeRecord(" #8")});
        fs::create_directory(board.path("logs"));
        TempBoard rootOnly;
        rootOnly.write("secret", "root's own\n");
        fs::permissions(rootOnly.path("secret"), fs::perms::owner_read | fs::perms::owner_write);
        fs::create_symlink(rootOnly.path("secret"), board.path("logs/linked.log"));
        giveTo(board.root(), owner.account);

        // Started where cron starts root's jobs: in a home the owner cannot
        // enter.
        TempBoard home;
        fs::permissions(home.root(), fs::perms::owner_all);
        // The log linked to a root-only file: that file stays as it was, and
        // nothing is run.
        const ProgramResult linked = runShellWrapper(
            install, board.root().string(), board.path("logs/linked.log").string(), {home.root()});
        EXPECT_EQ(linked.exitStatus, 1);
        EXPECT_TRUE(contains(linked.output, "cannot write the log")) << linked.output;
        EXPECT_EQ(rootOnly.read("secret"), "root's own\n");
        EXPECT_EQ(board.messages().size(), 3 * recordWidth);

        // A log the owner may write: the night's runs as the owner, its files
        // still the owner's, the log the owner's.
        const ProgramResult result =
            runShellWrapper(install, board.root().string(),
                            board.path("logs/vantelos.log").string(), {home.root()});
        EXPECT_EQ(result.exitStatus, 1) << result.output << result.errors;
        EXPECT_TRUE(contains(result.output, reportLine("Illegal function call", 2, "\n")))
            << result.output;
        EXPECT_EQ(board.messages().size(), 5 * recordWidth);
        for (const char* name : {"logs/vantelos.log", "data/shortmsg.dat", "data/users.dat"}) {
            struct stat info {};
            ASSERT_EQ(::lstat(board.path(name).c_str(), &info), 0) << name;
            EXPECT_EQ(info.st_uid, owner.account.user) << name;
        }
        EXPECT_TRUE(contains(board.read("logs/vantelos.log"), "\n7   \n-5  \n"))
            << board.read("logs/vantelos.log");
    }
}

// Run by the board's own account, the wrapper switches nothing.
TEST(NightlyShellWrapperTest, RunByTheBoardsOwnAccountItRunsAsItIs) {
    if (!runByRoot()) GTEST_SKIP() << "needs root to start it as another user";
    ShellInstall install;
    TempBoard board;
    board.writeUsers(userFileBytes(10));
    board.writeMessages({noticeRecord(" #7")});
    giveTo(board.root(), nobody);
    const ProgramResult result =
        runShellWrapper(install, board.root().string(), board.path("log").string(),
                        {board.root(), {}, [] { return becomeAccount(nobody); }});
    EXPECT_EQ(result.exitStatus, 0) << result.output << result.errors;
    EXPECT_EQ(board.messages().size(), 2 * recordWidth);
    EXPECT_TRUE(contains(board.read("log"), "\n7   \n"));
}

// The Task Scheduler shows a run that could not keep its log as failed.
TEST(NightlyBatchWrapperTest, ALogFolderThatIsNotThereFailsTheRun) {
    if (!programRunsUnderWine()) GTEST_SKIP() << "needs the Windows programs under wine";
    TempBoard programs;
    TempBoard board;
    board.writeUsers(userFileBytes(10));
    board.writeMessages({noticeRecord(" #7")});
    const ProgramResult result =
        runBatchWrapper(programs.root(), board.root(), board.path("LOGS/VANTELOS.LOG"), true);
    EXPECT_EQ(result.exitStatus, 1) << result.output << result.errors;
    EXPECT_EQ(countOf(result.output, "\n"), 1u) << result.output;
    EXPECT_TRUE(contains(result.output, "cannot write the log")) << result.output;
    EXPECT_EQ(board.messages().size(), recordWidth) << "no run without its log";
}

}  // namespace
}  // namespace vantelos::testing
