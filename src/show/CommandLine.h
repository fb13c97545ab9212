#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vantelos::show {

inline constexpr const char* usageLine = "usage: vantelos-show [--json] [--check] [--] [DIR]";

// The exit status of --check when the next run would end in a report.
inline constexpr int checkFoundReport = 3;

// The vantelos-show program: reads the board in a directory, never writing
// to it, and prints what the next run will do. Gives the exit status: 0 when
// the board was read, 1 when a file could not be, 2 on a usage error; with
// --check, checkFoundReport when the run would end in a report.
// `version` is what --version prints after the program's name.
int runShow(const std::vector<std::string>& arguments, std::string_view version, std::ostream& out,
            std::ostream& err);

}  // namespace vantelos::show
