#pragma once

// Launching the real program with the host-fault shim (tests/shim) preloaded
// and some of its settings in its environment; or, with the shim built for
// this machine (VANTELOS_HOST_FAULTS_NATIVE), a program of this machine even
// in a cross build, such as a server.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/Board.h"

namespace vantelos::testing {

using ShimSettings = std::vector<std::pair<std::string, std::string>>;

inline ProgramLaunch withHostFaults(ShimSettings settings,
                                    const char* shim = VANTELOS_HOST_FAULTS) {
    ProgramLaunch launch;
    launch.prepareChild = [settings = std::move(settings), shim] {
        // A sanitized program wants its runtime first; the shim is plain.
        std::string asan = "verify_asan_link_order=0";
        if (const char* old = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + old;
        if (::setenv("LD_PRELOAD", shim, 1) != 0 ||
            ::setenv("ASAN_OPTIONS", asan.c_str(), 1) != 0) {
            return false;
        }
        for (const auto& [name, value] : settings) {
            if (::setenv(name.c_str(), value.c_str(), 1) != 0) return false;
        }
        return true;
    };
    return launch;
}

}  // namespace vantelos::testing
