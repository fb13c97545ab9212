// Starting the program under test on a POSIX host: fork, pipes and exec,
// through wine when the program is a Windows one.

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Board.h"

namespace vantelos::testing {

std::string readToEnd(int readEnd) {
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(readEnd, chunk, sizeof chunk);
        if (got > 0) {
            bytes.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return bytes;
        }
    }
}

ProgramResult runProgram(const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments) {
    ProgramLaunch launch;
    launch.arguments = arguments;
    return runProgram(directory, launch);
}

ProgramResult runProgram(const std::filesystem::path& directory, const ProgramLaunch& launch) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    const std::string& program = launch.program;
    const std::string wineRun = VANTELOS_WINE_RUN;
    const bool underWine = program.ends_with(".exe");
    const pid_t child = ::fork();
    if (child == 0) {
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        if (launch.prepareChild && !launch.prepareChild()) ::_exit(125);
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv;
        if (underWine) argv.push_back(const_cast<char*>(wineRun.c_str()));
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& argument : launch.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ProgramResult result;
    // Standard error is expected to stay empty, so reading the two pipes one
    // after the other cannot deadlock on a full standard-error pipe.
    result.output = readToEnd(out[0]);
    result.errors = readToEnd(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace vantelos::testing
