/*
 * Matches one whole argument at a time against fixed spellings, keeping no state.
 */
#include "rules/CommandLineForms.h"

#include <algorithm>

namespace vantelos::rules {

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // Folds only A to Z, whatever the locale: 'H' (72) becomes 'h' (104).
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // Sizes go first: std::equal gets no end for b and could read past it.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool asksForHelp(std::string_view argument, bool slashForms) {
    if (argument == "-h" || argument == "-?" || equalIgnoringCase(argument, "--help")) return true;
    return slashForms && (argument == "/?" || argument == "/h" || argument == "/H");
}

bool asksForVersion(std::string_view argument) {
    return argument == "--version" || argument == "-V";
}

}  // namespace vantelos::rules
