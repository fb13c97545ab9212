#include "pass/Driver.h"
#include "platform/Platform.h"

int main() {
    const auto fileSystem = vantelos::platform::makeHostFileSystem();
    return vantelos::pass::runVantelos(
        {*fileSystem, vantelos::platform::hostConsole(), vantelos::platform::hostSignals()});
}
