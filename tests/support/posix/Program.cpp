// Starting the program under test on a POSIX host: fork, pipes and exec,
// through wine or the emulator as commandLine says.

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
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

namespace {

// Appends what one read finds on a stream that poll reported; false when
// nothing came (nothing waiting, or the end of the stream).
bool readAvailable(int stream, short events, std::string& bytes) {
    if ((events & (POLLIN | POLLHUP)) == 0) return false;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(stream, chunk, sizeof chunk)) < 0 && errno == EINTR) {
    }
    if (got <= 0) return false;
    bytes.append(chunk, static_cast<std::size_t>(got));
    return true;
}

}  // namespace

std::string hostProgram(const std::string& name) {
    std::vector<std::string> places = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
    if (const char* path = std::getenv("PATH")) {
        std::istringstream parts(path);
        for (std::string place; std::getline(parts, place, ':');) places.push_back(place);
    }
    for (const std::string& place : places) {
        const std::filesystem::path candidate = std::filesystem::path(place) / name;
        if (!place.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

namespace {

void execCommand(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // A path search, for an emulator named without its folder.
    ::execvp(argv[0], argv.data());
}

}  // namespace

void execProgram(const std::string& program, const std::vector<std::string>& arguments) {
    execCommand(commandLine(program, arguments));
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
    // Worked out here, not in the child: as another user the child may not
    // read the programs that tell whether the emulator is needed.
    const std::vector<std::string> command = commandLine(launch.program, launch.arguments);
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
        execCommand(command);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // Read both pipes while the program runs, and stop once it has ended:
    // a helper process that wine starts may inherit the pipes and hold them
    // open for as long as it lives, so their end cannot be waited for.
    ProgramResult result;
    int status = 0;
    bool ended = false;
    for (;;) {
        pollfd streams[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        const int ready = ::poll(streams, 2, ended ? 0 : 5);
        bool moved = false;
        if (ready > 0) {
            moved = readAvailable(out[0], streams[0].revents, result.output);
            if (readAvailable(err[0], streams[1].revents, result.errors)) moved = true;
        }
        if (ended && !moved) break;
        if (!ended) {
            pid_t waited;
            while ((waited = ::waitpid(child, &status, WNOHANG)) < 0 && errno == EINTR) {
            }
            ended = waited == child;
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

std::string withBareLineEnds(std::string_view text) {
    std::string bare;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "a line end without CR at byte " << i;
            if (!bare.empty() && bare.back() == '\r') bare.pop_back();
        }
        bare += text[i];
    }
    return bare;
}

ProgramResult runShow(const std::filesystem::path& directory, std::vector<std::string> arguments) {
    ProgramLaunch launch;
    launch.program = showProgramPath();
    launch.arguments = std::move(arguments);
    ProgramResult result = runProgram(directory, launch);
    if (showRunsUnderWine()) {
        result.output = withBareLineEnds(result.output);
        result.errors = withBareLineEnds(result.errors);
    }
    return result;
}

}  // namespace vantelos::testing
