/*
 * Hands the arguments after the program name to runShow and returns its result as the exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "show/CommandLine.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return vantelos::show::runShow(std::vector<std::string>(argv + 1, argv + argc),
                                   VANTELOS_VERSION, std::cout, std::cerr);
}
