/*
 * Decides from the arguments whether to print the usage, print the version or run the board. The
 * arguments are first reduced to one request; answerCommandLine then prints the matching text, or
 * returns false to tell the caller to go on with the run.
 */
#include "pass/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace vantelos::pass {

namespace {

constexpr std::string_view usage =
    "Usage: vantelos\r\n"
    "\r\n"
    "Forwards the illegal-logon notices of a Quorvane board: each notice to the\r\n"
    "sysop is marked as handled, a copy goes to the user it names, and that\r\n"
    "user's notice-waiting bit is set. Run it with no arguments from the\r\n"
    "board's main directory, the one that holds the DATA directory; it\r\n"
    "changes the board's files there.\r\n"
    "\r\n"
    "vantelos-show shows beforehand what a run will do, without writing.\r\n"
    "The manual page vantelos(1) and the README tell the rest.\r\n"
    "\r\n"
    "  -h, --help, -?, /?, /h   print this text; no file is read or changed\r\n"
    "  -V, --version            print the version; no file is read or changed\r\n"
    "Any other argument is ignored: batch files that pass one rely on the run.\r\n";

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal takes its length from a alone and would read
    // past the end of a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // A char of 128 or more may be negative, which tolower does not accept.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// What a new user guesses when asking for help. The slash forms are the
// Windows ones; none of them names a file anywhere, so every host takes
// them. --help is taken in any letter case, as a user in a hurry types it.
bool asksForUsage(std::string_view argument) {
    // These are compared exactly, so /H needs its own entry and -H is no request.
    for (const std::string_view form : {"-h", "-?", "/?", "/h", "/H"}) {
        if (argument == form) return true;
    }
    return equalIgnoringCase(argument, "--help");
}

}  // namespace

CommandLineRequest commandLineRequest(std::span<const std::string_view> arguments) {
    // The first match ends the search: for x -V --help the answer is version. An empty list gives
    // run.
    for (const std::string_view argument : arguments) {
        if (asksForUsage(argument)) return CommandLineRequest::usage;
        if (argument == "--version" || argument == "-V") return CommandLineRequest::version;
    }
    return CommandLineRequest::run;
}

// The view stays valid throughout, since it points at a string literal.
std::string_view usageText() { return usage; }

std::string versionText(std::string_view version) {
    return "vantelos " + std::string(version) + "\r\n";
}

bool answerCommandLine(std::span<const std::string_view> arguments, std::string_view version,
                       platform::Console& console) {
    switch (commandLineRequest(arguments)) {
        case CommandLineRequest::run: return false;
        case CommandLineRequest::usage: console.writeOut(usageText()); return true;
        case CommandLineRequest::version: console.writeOut(versionText(version)); return true;
    }
    // Reached only by a value outside the three enumerators.
    return false;
}

}  // namespace vantelos::pass
