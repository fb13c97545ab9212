#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace vantelos::pass {

// What the command line asks of the program. The program takes no
// arguments; it only answers the usual questions of a new user, so that
// asking for help never runs the board. Anything else is ignored, as it
// always was, so that a batch file that passes something keeps working;
// but it is named on standard error, since a user who typed a board's
// directory after the name would otherwise never learn that the board in
// the current directory was run instead.
enum class CommandLineRequest { run, usage, version };

// The first argument that asks for the usage (-h, --help in any letter
// case, -?, /?, /h, /H) or for the version (--version, -V) decides; without
// one, the board is run.
CommandLineRequest commandLineRequest(std::span<const std::string_view> arguments);

// One line for each argument that the run ignores, for standard error: it
// names the argument and says what the program works on instead.
std::string ignoredArgumentsText(std::span<const std::string_view> arguments);

// The usage text and the version line, each line ending in CR LF as all of
// the program's output does.
std::string_view usageText();
std::string versionText(std::string_view version);

// Answers a request for the usage or the version on the console, and says
// whether it did; the caller then ends without touching any file. Given
// only the console, it cannot touch one. When the board is to be run, it
// names the ignored arguments on standard error first; standard output
// stays the run's alone.
bool answerCommandLine(std::span<const std::string_view> arguments, std::string_view version,
                       platform::Console& console);

}  // namespace vantelos::pass
