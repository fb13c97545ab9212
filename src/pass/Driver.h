#pragma once

#include <string_view>

#include "pass/Run.h"

namespace vantelos::pass {

inline constexpr std::string_view locationNoticeLine1 =
    "VANTELOS.EXE must be in the main Quorvane directory and the Quorvane";
inline constexpr std::string_view locationNoticeLine2 =
    "data file must be in the DATA subdirectory.";

// The program from start to exit. Always gives exit status 0.
int runVantelos(const RunEnvironment& environment);

}  // namespace vantelos::pass
