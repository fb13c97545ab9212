#pragma once

// How a board name such as "data\users.dat" splits into its components; the
// same on every host, which then matches each one in its own way.

#include <string_view>
#include <vector>

namespace vantelos::platform {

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
