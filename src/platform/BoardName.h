#pragma once

// How a board name such as "data\users.dat" splits into its components, and
// what a host finds for each; the same on every host, which then matches
// each one in its own way.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace vantelos::platform {

// One component as a host found it in its directory: spelt as the directory
// holds it, or as written where it is not there. `there` is false where no
// later component can be in it (nothing matched, or it is no directory);
// `refusal` is set where the look-up could not say.
struct ComponentMatch {
    std::string name;
    bool there = true;
    Refusal refusal = Refusal::none;
    int systemError = 0;
};

// The components between the '\' separators, in order. An empty one (a
// doubled, leading or trailing separator) is kept: each host decides what
// it means.
inline std::vector<std::string_view> boardNameComponents(std::string_view boardName) {
    std::vector<std::string_view> components;
    for (std::size_t start = 0;;) {
        const std::size_t end = boardName.find('\\', start);
        components.push_back(boardName.substr(start, end - start));
        if (end == std::string_view::npos) return components;
        start = end + 1;
    }
}

}  // namespace vantelos::platform
