#include "support/Board.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantelos::testing {

std::string messageRecord(std::uint16_t recipient, std::string_view text, int textLength) {
    std::string bytes(recordWidth, ' ');
    const std::size_t used = std::min<std::size_t>(text.size(), 160);
    bytes[0] = static_cast<char>(textLength < 0 ? static_cast<int>(used) : textLength);
    bytes.replace(1, used, text.substr(0, used));
    bytes[161] = static_cast<char>(recipient & 0xFF);
    bytes[162] = static_cast<char>(recipient >> 8);
    return bytes;
}

std::string noticeRecord(std::string_view rest) {
    return messageRecord(1, std::string(noticePrefix) + std::string(rest));
}

std::string messagesWithNotice(int count, int notice) {
    std::string all;
    for (int k = 1; k <= count; ++k) {
        all += k == notice ? noticeRecord(" #3 at 02:14")
                           : messageRecord(2, "record " + std::to_string(k));
    }
    return all;
}

std::string userFileBytes(std::size_t count) { return std::string(count * userWidth, '\0'); }

TempBoard::TempBoard() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantelos-board-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directories(root_ / "data");
}

TempBoard::~TempBoard() {
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
}

void TempBoard::write(std::string_view relative, std::string_view bytes) const {
    const auto target = path(relative);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + target.string());
}

std::string TempBoard::read(std::string_view relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path(relative).string());
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool TempBoard::exists(std::string_view relative) const {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path(relative), ignored));
}

void TempBoard::writeMessages(const std::vector<std::string>& records) const {
    std::string all;
    for (const auto& record : records) all += record;
    write("data/shortmsg.dat", all);
}

std::vector<std::pair<std::string, std::string>> TempBoard::snapshot() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
        const std::string relative = std::filesystem::relative(entry.path(), root_).string();
        if (entry.is_directory()) {
            files.emplace_back(relative + "/", "");
        } else if (entry.is_regular_file()) {
            files.emplace_back(relative, read(relative));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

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
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& argument : launch.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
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

const std::string locationNotice =
    "VANTELOS.EXE must be in the main Quorvane directory and the Quorvane\r\n"
    "data file must be in the DATA subdirectory.\r\n";

std::string fatalReport(std::string_view message, std::string_view address) {
    return "\r\n" + std::string(message) + " in line No line number in module VANTELOS at address " +
           std::string(address) + "\r\n";
}

std::string recordAddress(std::uint32_t k) {
    char address[16];
    std::snprintf(address, sizeof address, "%04X:%04X", k >> 16, k & 0xFFFF);
    return address;
}

std::string programPath() { return VANTELOS_BINARY; }
std::string boardToolPath() { return VANTELOS_BOARD_TOOL; }

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!text.empty()) text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

}  // namespace vantelos::testing
