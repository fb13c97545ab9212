#pragma once

// Test fixtures: temporary boards on disk, record builders, and running the
// real program in a board directory.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vantelos::testing {

inline constexpr std::size_t recordWidth = 163;
inline constexpr std::size_t userWidth = 1567;
inline constexpr std::string_view noticePrefix = "* Illegal logon attempt!";

// One 163-byte short-message record. The text is padded with spaces to 160
// bytes; textLength defaults to the text's own length.
std::string messageRecord(std::uint16_t recipient, std::string_view text, int textLength = -1);
// A notice to user 1: the notice prefix followed by `rest`.
std::string noticeRecord(std::string_view rest);
// `count` ordinary messages, but for a notice to user 3 at record `notice`
// (from 1).
std::string messagesWithNotice(int count, int notice);
// A user file of `count` zeroed records, with optional flag values.
std::string userFileBytes(std::size_t count);
inline std::size_t flagOffset(std::size_t user) { return user * userWidth + 372; }

// Every byte of a file.
std::string readBytes(const std::filesystem::path& file);

// A board in a fresh temporary directory, removed again afterwards.
class TempBoard {
public:
    TempBoard();
    ~TempBoard();
    TempBoard(const TempBoard&) = delete;
    TempBoard& operator=(const TempBoard&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path path(std::string_view relative) const { return root_ / relative; }

    void write(std::string_view relative, std::string_view bytes) const;
    std::string read(std::string_view relative) const;
    bool exists(std::string_view relative) const;

    // The usual layout: data/users.dat and data/shortmsg.dat.
    void writeMessages(const std::vector<std::string>& records) const;
    void writeUsers(std::string_view bytes) const { write("data/users.dat", bytes); }
    std::string messages() const { return read("data/shortmsg.dat"); }
    std::string users() const { return read("data/users.dat"); }

    // Every file below the root with its bytes, to tell that nothing changed.
    std::vector<std::pair<std::string, std::string>> snapshot() const;

private:
    std::filesystem::path root_;
};

struct ProgramResult {
    std::string output;   // everything the program wrote to standard output
    std::string errors;   // standard error, which must stay empty
    int exitStatus = -1;  // -1 when the program did not exit normally
    int signal = 0;
};

// The program under test: the one built here, or the one that the
// environment variable VANTELOS_E2E_PROGRAM names. A Windows program
// (a name ending in .exe) is run under wine.
std::string programPath();
std::string boardToolPath();
bool programRunsUnderWine();
// The command that starts `program` with `arguments` on this host: a Windows
// program through wine, a program for a cross build's machine through the
// build's emulator, any other as it is.
std::vector<std::string> commandLine(const std::string& program,
                                     const std::vector<std::string>& arguments);
// Whether this is a cross build whose programs run under an emulator.
bool programsRunUnderEmulator();
// The holder helper of the Windows-only cases, beside the Windows program
// unless VANTELOS_E2E_HOLDER names it.
std::string holderPath();

// vantelos-show under test: the one built here, or the one that
// VANTELOS_E2E_SHOW_PROGRAM names, such as vantelos-show.exe under wine.
std::string showProgramPath();
bool showRunsUnderWine();

// For a case that only makes sense on a POSIX host; the reason is shown.
#define VANTELOS_POSIX_ONLY(reason) \
    if (::vantelos::testing::programRunsUnderWine()) GTEST_SKIP() << "POSIX only: " << (reason)

struct ProgramLaunch {
    std::vector<std::string> arguments;
    std::string program = programPath();
    // Runs in the child just before the program starts (a limit, another
    // user); when it gives false the child ends with status 125.
    std::function<bool()> prepareChild;
};

// Runs the program in `directory`, standard input from /dev/null and both
// output streams captured through pipes (POSIX hosts only).
ProgramResult runProgram(const std::filesystem::path& directory, const ProgramLaunch& launch);
ProgramResult runProgram(const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments = {});

// Runs vantelos-show as runProgram does. The Windows program ends its lines
// with CR LF: each line end is checked for it and made a bare LF, so that
// the cases compare lines alike.
ProgramResult runShow(const std::filesystem::path& directory, std::vector<std::string> arguments);
std::string withBareLineEnds(std::string_view text);

// What the program prints for the location check and for a fatal failure.
extern const std::string locationNotice;
std::string fatalReport(std::string_view message, std::string_view address);
// The failure address of record k, SSSS:OOOO.
std::string recordAddress(std::uint32_t k);

// A program of this machine, such as a server or a formatter that a case
// needs, from the usual places and the PATH; "" when there is none (POSIX
// hosts only).
std::string hostProgram(const std::string& name);

// Everything that can still be read from a descriptor, until its end (POSIX hosts only).
std::string readToEnd(int descriptor);

// Replaces this process with `program`, started as commandLine says; returns
// only when that fails (POSIX hosts only: a forked child's last step).
void execProgram(const std::string& program, const std::vector<std::string>& arguments);

// A file of the source tree, whole or as lines without their line ends (LF
// or CR LF), for the tests that hold the documents to the program.
std::string sourceText(const std::string& relative);
std::vector<std::string> sourceLines(const std::string& relative);

// Bytes as hexadecimal, for readable failure messages.
std::string hex(std::string_view bytes);

// Equal bytes, or the first offset where they part, with some context.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected);

}  // namespace vantelos::testing
