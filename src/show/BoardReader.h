#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "show/Output.h"

namespace vantelos::show {

// DIR or a board file that could not be read, and why: ends the program
// with status 1. `name` is the path as the user finds it, DIR included;
// `hints` are further lines that say what it means for a run.
struct FileError {
    std::string name;
    std::string reason;
    platform::Refusal refusal = platform::Refusal::otherRefusal;
    std::vector<std::string> hints;
};

// Reads the board in `board` without ever writing to it, and tells `output`
// what the next run will do, notice by notice; gives the summary that
// `output` was told last. Throws FileError.
Summary showBoard(const std::string& board, Output& output);

}  // namespace vantelos::show
