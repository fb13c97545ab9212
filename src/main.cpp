#include "pass/Driver.h"
#include "platform/Platform.h"

int main() {
    // The console comes first: it makes sure that no data file can be opened
    // on a standard stream that the caller left closed.
    auto& console = vantelos::platform::hostConsole();
    const auto fileSystem = vantelos::platform::makeHostFileSystem();
    return vantelos::pass::runVantelos({*fileSystem, console, vantelos::platform::hostSignals()});
}
