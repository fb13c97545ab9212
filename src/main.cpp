#include <string_view>
#include <vector>

#include "pass/CommandLine.h"
#include "pass/Driver.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
    // The console comes first: it makes sure that no data file can be opened
    // on a standard stream that the caller left closed.
    auto& console = vantelos::platform::hostConsole();
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    // Asking for help or the version touches no file.
    if (vantelos::pass::answerCommandLine(arguments, VANTELOS_VERSION, console)) return 0;
    const auto fileSystem = vantelos::platform::makeHostFileSystem();
    return vantelos::pass::runVantelos({*fileSystem, console, vantelos::platform::hostSignals(),
                                        &vantelos::platform::hostIdentity()});
}
