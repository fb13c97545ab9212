#pragma once

#include <string_view>

namespace vantelos::rules {

// The forms of asking for help that a new user guesses, the same for both
// programs: -h, -?, and --help in any letter case, as a user in a hurry
// types it; where `slashForms` holds, the Windows forms /?, /h and /H too.
bool asksForHelp(std::string_view argument, bool slashForms);

// --version and -V, in that letter case only.
bool asksForVersion(std::string_view argument);

}  // namespace vantelos::rules
