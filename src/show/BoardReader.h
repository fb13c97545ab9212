#pragma once

#include <string>

#include "show/Output.h"

namespace vantelos::show {

// DIR or a board file that could not be read, and why: ends the program
// with status 1.
struct FileError {
    std::string name;
    std::string reason;
};

// Reads the board in `board` without ever writing to it, and tells `output`
// what the next run will do, notice by notice. Throws FileError.
void showBoard(const std::string& board, Output& output);

}  // namespace vantelos::show
