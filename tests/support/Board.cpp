/*
 * Builds the byte strings and temporary directories that tests work on, and works out which
 * program to start and with what command. Record builders return plain strings, which a TempBoard
 * writes below its root and reads back, singly or as a snapshot. Path functions take an
 * environment variable before the path fixed at build time, and commandLine then puts wine or an
 * emulator in front where the program needs one. The last functions turn bytes into readable
 * failure messages.
 */
#include "support/Board.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vantelos::testing {

// Byte 0 holds the length, bytes 1 to 160 the text, and bytes 161 and 162 the recipient, low byte
// first: recipient 300 (0x012C) is stored as 2C 01. A textLength of zero or more is stored as
// given, even where it disagrees with the text.
std::string messageRecord(std::uint16_t recipient, std::string_view text, int textLength) {
    std::string bytes(recordWidth, ' ');
    // Longer text is cut here, or it would run into the recipient bytes.
    const std::size_t used = std::min<std::size_t>(text.size(), 160);
    bytes[0] = static_cast<char>(textLength < 0 ? static_cast<int>(used) : textLength);
    // Replaces as many bytes as it puts in, so the record keeps its width and the rest stays
    // spaces.
    bytes.replace(1, used, text.substr(0, used));
    bytes[161] = static_cast<char>(recipient & 0xFF);
    bytes[162] = static_cast<char>(recipient >> 8);
    return bytes;
}

std::string noticeRecord(std::string_view rest) {
    return messageRecord(1, std::string(noticePrefix) + std::string(rest));
}

// A notice number outside 1 to count matches no record, which gives ordinary messages alone.
std::string messagesWithNotice(int count, int notice) {
    std::string all;
    for (int k = 1; k <= count; ++k) {
        all += k == notice ? noticeRecord(" #3 at 02:14")
                           : messageRecord(2, "record " + std::to_string(k));
    }
    return all;
}

std::string userFileBytes(std::size_t count) { return std::string(count * userWidth, '\0'); }

// The generator is shared by every board of the process and seeded once, so successive boards draw
// different names.
TempBoard::TempBoard() {
    // A fresh name each time; create_directory tells whether it was free.
    static std::mt19937_64 names{std::random_device{}()};
    const auto temp = std::filesystem::temp_directory_path();
    for (int attempt = 0;; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "vantelos-board-%016llx",
                      static_cast<unsigned long long>(names()));
        // Gives false when the directory exists already, so a board never takes over another's
        // directory; the loop then draws a new name, 101 in all before it throws.
        if (std::filesystem::create_directory(temp / name)) {
            root_ = temp / name;
            break;
        }
        if (attempt == 100) throw std::runtime_error("no free temporary directory name");
    }
    std::filesystem::create_directories(root_ / "data");
}

TempBoard::~TempBoard() {
    std::error_code ignored;
    // A test may have taken the owner's rights from the root, and remove_all could not empty it
    // then. The error_code overloads keep a failure here from throwing out of the destructor.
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

std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream all;
    // An empty file sets the fail bit of `all`, but str() still gives the empty string.
    all << in.rdbuf();
    return all.str();
}

std::string TempBoard::read(std::string_view relative) const { return readBytes(path(relative)); }

bool TempBoard::exists(std::string_view relative) const {
    std::error_code ignored;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path(relative), ignored));
}

void TempBoard::writeMessages(const std::vector<std::string>& records) const {
    std::string all;
    // Records are joined without a separator, so with 163-byte records the third starts at offset
    // 326.
    for (const auto& record : records) all += record;
    write("data/shortmsg.dat", all);
}

std::vector<std::pair<std::string, std::string>> TempBoard::snapshot() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
        const std::string relative = std::filesystem::relative(entry.path(), root_).string();
        if (entry.is_directory()) {
            // The slash tells a directory from an empty file, whose bytes are empty too.
            files.emplace_back(relative + "/", "");
        } else if (entry.is_regular_file()) {
            files.emplace_back(relative, read(relative));
        }
    }
    // Directory iteration has no fixed order; sorting lets two snapshots be compared with ==.
    std::sort(files.begin(), files.end());
    return files;
}

const std::string locationNotice =
    "VANTELOS.EXE must be in the main Quorvane directory and the Quorvane\r\n"
    "data file must be in the DATA subdirectory.\r\n";

std::string fatalReport(std::string_view message, std::string_view address) {
    return "\r\n" + std::string(message) +
           " in line No line number in module VANTELOS at address " + std::string(address) + "\r\n";
}

std::string recordAddress(std::uint32_t k) {
    char address[16];
    // The high 16 bits come first, then the low ones: record 70000 (0x11170) gives 0001:1170.
    std::snprintf(address, sizeof address, "%04X:%04X", k >> 16, k & 0xFFFF);
    return address;
}

std::string programPath() {
    const char* chosen = std::getenv("VANTELOS_E2E_PROGRAM");
    // A variable that is set but empty counts as not set.
    return chosen != nullptr && *chosen != '\0' ? chosen : VANTELOS_BINARY;
}

bool programRunsUnderWine() {
#ifdef _WIN32
    return false;
#else
    const std::string program = programPath();
    return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
#endif
}

namespace {

// The machine an ELF file is built for (its e_machine), 0 for any other file.
unsigned elfMachine(const std::string& path) {
    unsigned char header[20] = {};
    std::ifstream file(path, std::ios::binary);
    // A file that is missing or shorter than 20 bytes ends here with 0.
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return 0;
    return header[18] | (header[19] << 8u);
}

}  // namespace

// The first word of the result is what gets started. The test for machine 0 matters because two
// files that are not ELF would otherwise compare equal and send a script through the emulator.
std::vector<std::string> commandLine(const std::string& program,
                                     const std::vector<std::string>& arguments) {
    std::vector<std::string> command;
    if (program.ends_with(".exe")) {
        command.emplace_back(VANTELOS_WINE_RUN);
    } else if (const unsigned machine = elfMachine(program);
               programsRunUnderEmulator() && machine != 0 &&
               machine == elfMachine(VANTELOS_BINARY)) {
        // A program for the build's own machine, as the programs built here
        // are; any other, such as /bin/sh, runs as it is.
        // The emulator's words are separated by spaces; none holds one.
        std::istringstream emulator(VANTELOS_EMULATOR);
        for (std::string word; emulator >> word;) command.push_back(word);
    }
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

bool programsRunUnderEmulator() { return std::string_view(VANTELOS_EMULATOR) != ""; }

std::string showProgramPath() {
    const char* chosen = std::getenv("VANTELOS_E2E_SHOW_PROGRAM");
    return chosen != nullptr && *chosen != '\0' ? chosen : VANTELOS_SHOW_BINARY;
}

bool showRunsUnderWine() { return showProgramPath().ends_with(".exe"); }

std::string holderPath() {
    const char* chosen = std::getenv("VANTELOS_E2E_HOLDER");
    if (chosen != nullptr && *chosen != '\0') return chosen;
    return (std::filesystem::path(programPath()).parent_path() / "vantelos-holder.exe").string();
}
std::string boardToolPath() { return VANTELOS_BOARD_TOOL; }

std::string sourceText(const std::string& relative) {
    std::ifstream in(std::string(VANTELOS_SOURCE_DIR) + "/" + relative, std::ios::binary);
    // A failed open marks the test as failed but does not end it; the caller goes on with empty
    // text, whereas readBytes throws.
    EXPECT_TRUE(in.good()) << "cannot read " << relative;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> sourceLines(const std::string& relative) {
    std::istringstream in(sourceText(relative));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // getline removes only the LF, so the CR of a CR LF line end is dropped here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        // A plain char may be negative from 0x80 up, and would then index outside the digits.
        const auto byte = static_cast<unsigned char>(c);
        if (!text.empty()) text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Equal bytes, or the first offset where they part, with some context.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    // Where one string is the start of the other, this stops at the shorter length.
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    // Shows 24 bytes from up to 8 before the difference: for offset 100, bytes 92 to 115.
    const std::size_t from = at < 8 ? 0 : at - 8;
    auto around = [&](const std::string& bytes) {
        return from >= bytes.size() ? std::string("(end)")
                                    : hex(std::string_view(bytes).substr(from, 24));
    };
    return ::testing::AssertionFailure()
           << "lengths " << actual.size() << " and " << expected.size()
           << ", first difference at offset " << at << "\n  actual from " << from << ": "
           << around(actual) << "\n  expected from " << from << ": " << around(expected);
}

}  // namespace vantelos::testing
