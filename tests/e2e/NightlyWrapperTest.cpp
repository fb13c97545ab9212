// The nightly-job wrappers of packaging/examples, each run as cron or the
// Task Scheduler runs it: it appends a dated line and the run's output to
// the log on every run, and exits with 1 only when the run ended in a
// report.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Board.h"

namespace vantelos::testing {
namespace {

namespace fs = std::filesystem;

const std::string examples = std::string(VANTELOS_SOURCE_DIR) + "/packaging/examples/";

// The shell script, with the vantelos built here first on the PATH. In a
// cross build that is a script in `folder` that starts it through the
// emulator, as this machine cannot start it by itself.
ProgramResult runShellWrapper(const fs::path& folder, const fs::path& board, const fs::path& log) {
    ProgramLaunch launch;
    launch.program = "/bin/sh";
    launch.arguments = {examples + "vantelos-nightly.sh", board.string(), log.string()};
    std::string directory = fs::path(VANTELOS_BINARY).parent_path().string();
    if (programsRunUnderEmulator()) {
        fs::create_directories(folder);
        std::string script = "#!/bin/sh\nexec";
        for (const std::string& word : commandLine(VANTELOS_BINARY, {}))
            script += " '" + word + "'";
        std::ofstream(folder / "vantelos") << script << " \"$@\"\n";
        fs::permissions(folder / "vantelos", fs::perms::owner_all);
        directory = folder.string();
    }
    launch.prepareChild = [directory] {
        const char* path = std::getenv("PATH");
        const std::string searched = directory + ":" + (path != nullptr ? path : "/usr/bin:/bin");
        return ::setenv("PATH", searched.c_str(), 1) == 0;
    };
    return runProgram(board.parent_path(), launch);
}

std::string windowsPath(const fs::path& path) {
    std::string name = "Z:" + path.string();
    for (char& c : name) {
        if (c == '/') c = '\\';
    }
    return name;
}

// The batch file under `wine cmd /c`, with CR LF as the zip carries it;
// vantelos.exe beside it, as the zip has them, or only on the PATH.
ProgramResult runBatchWrapper(const fs::path& folder, const fs::path& board, const fs::path& log,
                              bool programBeside) {
    const fs::path batch = folder / "batch";
    const fs::path programs = programBeside ? batch : folder / "programs";
    if (!fs::exists(batch)) {
        fs::create_directories(batch);
        fs::create_directories(programs);
        fs::copy_file(programPath(), programs / "vantelos.exe");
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
    if (!programBeside) {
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

struct Wrapper {
    const char* name;
    // Given a folder of its own for the wrapper, the board and the log.
    ProgramResult (*run)(const fs::path& folder, const fs::path& board, const fs::path& log);
    bool available;
};

TEST(NightlyWrapperTest, ExitsWithOneOnlyAfterAReportAndLogsEveryRun) {
    const Wrapper wrappers[] = {
        {"vantelos-nightly.sh", runShellWrapper, true},
        {"vantelos-nightly.bat beside vantelos.exe",
         [](const fs::path& folder, const fs::path& board, const fs::path& log) {
             return runBatchWrapper(folder, board, log, true);
         },
         programRunsUnderWine()},
        {"vantelos-nightly.bat, vantelos.exe on the PATH",
         [](const fs::path& folder, const fs::path& board, const fs::path& log) {
             return runBatchWrapper(folder, board, log, false);
         },
         programRunsUnderWine()},
    };
    TempBoard programs;
    for (const Wrapper& wrapper : wrappers) {
        SCOPED_TRACE(wrapper.name);
        const auto runWrapper = [&](const fs::path& board, const fs::path& log) {
            return wrapper.run(programs.path(std::to_string(&wrapper - wrappers)), board, log);
        };
        if (!wrapper.available) {
            std::cout << wrapper.name << ": needs the Windows program under wine\n";
            continue;
        }
        TempBoard clean;
        clean.writeUsers(userFileBytes(10));
        clean.writeMessages({noticeRecord(" #7")});
        const fs::path cleanLog = clean.path("logs.txt");
        // The second run finds nothing to do and prints nothing: it is logged
        // all the same.
        for (std::size_t run = 1; run <= 2; ++run) {
            const ProgramResult ran = runWrapper(clean.root(), cleanLog);
            EXPECT_EQ(ran.exitStatus, 0) << ran.output << ran.errors;
            const std::string log = clean.read("logs.txt");
            EXPECT_EQ(countOf(log, "vantelos in "), run) << log;
            EXPECT_EQ(countOf(log, "7   \r\n"), 1u) << log;
        }
        EXPECT_EQ(clean.messages().size(), 2 * recordWidth) << "the run was made";
        // A board that is not there: no run at all.
        EXPECT_EQ(runWrapper(clean.path("nowhere"), cleanLog).exitStatus, 1);
        EXPECT_EQ(countOf(clean.read("logs.txt"), "vantelos in "), 3u);

        TempBoard failing;
        failing.writeUsers(userFileBytes(10));
        failing.writeMessages({noticeRecord(" #7"), noticeRecord(" #-5")});
        const ProgramResult result = runWrapper(failing.root(), failing.path("logs.txt"));
        EXPECT_EQ(result.exitStatus, 1) << result.output << result.errors;
        const std::string log = failing.read("logs.txt");
        EXPECT_EQ(countOf(log, "vantelos in "), 1u) << log;
        EXPECT_NE(
            log.find("7   \r\n-5  \r\n" + fatalReport("Illegal function call", recordAddress(2))),
            std::string::npos)
            << log;
    }
}

}  // namespace
}  // namespace vantelos::testing
