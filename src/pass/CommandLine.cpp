/*
 * Settles from the arguments alone whether the program answers and stops or goes on to its run.
 * answerCommandLine has commandLineRequest classify the arguments, then writes the usage or
 * version text to standard output, or names ignored arguments on standard error. Its result tells
 * main which: true ends the program with status 0, false lets the run start.
 */
#include "pass/CommandLine.h"

#include <string>

#include "rules/CommandLineForms.h"
#include "rules/ConsoleLine.h"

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
    "Any other argument is ignored, and named on standard error: batch files\r\n"
    "that pass one rely on the run.\r\n";

}  // namespace

// The first argument that matches decides, and unknown ones before it are passed over: "x
// --version --help" gives version. No arguments gives run.
CommandLineRequest commandLineRequest(std::span<const std::string_view> arguments) {
    for (const std::string_view argument : arguments) {
        // The slash forms name no file anywhere, so every host takes them.
        if (rules::asksForHelp(argument, true)) return CommandLineRequest::usage;
        if (rules::asksForVersion(argument)) return CommandLineRequest::version;
    }
    return CommandLineRequest::run;
}

// Builds one line per argument, in order, repeats included; an empty span gives an empty string.
// The cast keeps a byte of 128 or more from turning negative where char is signed.
std::string ignoredArgumentsText(std::span<const std::string_view> arguments) {
    std::string text;
    for (const std::string_view argument : arguments) {
        text += "vantelos: ignoring \"";
        // Shown as at a terminal: the line goes to one as often as not.
        for (const char c : argument)
            rules::appendTerminalSafe(text, static_cast<unsigned char>(c));
        text +=
            "\": vantelos works on the board in the current directory; "
            "\"vantelos-show DIR\" looks without writing\r\n";
    }
    return text;
}

// The view is of a string literal, so it stays valid for the whole program.
std::string_view usageText() { return usage; }

// The view is copied into a string first, since + does not join a literal to a string_view.
std::string versionText(std::string_view version) {
    return "vantelos " + std::string(version) + "\r\n";
}

bool answerCommandLine(std::span<const std::string_view> arguments, std::string_view version,
                       platform::Console& console) {
    switch (commandLineRequest(arguments)) {
        case CommandLineRequest::run:
            if (!arguments.empty()) console.writeErr(ignoredArgumentsText(arguments));
            return false;
        case CommandLineRequest::usage: console.writeOut(usageText()); return true;
        case CommandLineRequest::version: console.writeOut(versionText(version)); return true;
    }
    return false;
}

}  // namespace vantelos::pass
