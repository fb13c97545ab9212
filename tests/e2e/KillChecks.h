#pragma once

// The boards that the kill tests kill the program on, and the check of a
// board after a kill: a crash at any point may cost a second copy of one
// notice, never a notice or a flag.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vantelos::testing {

struct KillBoard {
    const char* name;
    std::string messages;
    std::string users;
};

std::vector<KillBoard> killBoards();

// A board as a clean run leaves it, and where in it the copies stand.
struct CleanRun {
    std::string messages;
    std::string users;
    std::vector<std::size_t> notices;  // record numbers, in the order forwarded
    std::size_t copiesAt = 0;          // offset of the first copy

    std::string copy(std::size_t t) const;
    std::size_t userOf(std::size_t t) const;
};

CleanRun cleanRun(const KillBoard& b);

// What is wrong with the board at `root` (data/shortmsg.dat, data/users.dat)
// right after a kill, and after a second run of the program there; empty
// when nothing is.
std::vector<std::string> checkKilledBoard(const KillBoard& b, const CleanRun& clean,
                                          const std::filesystem::path& root);

// The kill points that failed; among them, those that left a notice marked
// without its copy, and those that left it marked and copied without its
// flag (for good: a later run passes over it).
struct KillTally {
    std::size_t failed = 0;
    std::size_t lostNotice = 0;
    std::size_t lostFlag = 0;

    // Counts one kill point's problems and gives them as lines of text.
    std::string add(const std::vector<std::string>& problems);
};

std::vector<std::string> linesOf(const std::filesystem::path& file);

}  // namespace vantelos::testing
