#pragma once

// The boards that the kill tests kill the program on, and the check of a
// board after a kill: a crash at any point may cost second copies of the
// notices of one batch, never a notice or a flag.

#include <cstddef>
#include <filesystem>
#include <functional>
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

// The kill points of runs on boards: right before and right after each
// call that a run made. Each point that leaves a problem fails the test;
// the lines headed `label` count them, a board's and all.
class KillSweep {
public:
    // As gtest heads its lines: "[ kill     ] ".
    explicit KillSweep(const std::string& label)
        : label_("[ " + label + std::string(label.size() < 9 ? 9 - label.size() : 0, ' ') + "] ") {}

    // `killAt` kills a run of board `b` at one point, "before" or "after"
    // call n (from 1) of `calls`, and gives the problems of the board that
    // it leaves; a fatal failure in it ends the sweep.
    using KillAt = std::function<void(const std::string& when, std::size_t n,
                                      std::vector<std::string>& problems)>;
    void sweep(const KillBoard& b, const std::vector<std::string>& calls, const KillAt& killAt);
    void report() const;

private:
    std::string label_;
    std::size_t tried_ = 0;
    std::size_t failed_ = 0;
};

// The lines of a text file, none when it cannot be read.
std::vector<std::string> linesOf(const std::filesystem::path& file);

}  // namespace vantelos::testing
