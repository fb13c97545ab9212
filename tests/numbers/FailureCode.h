#pragma once

#include <cfenv>

#include "failure/RunFailure.h"

namespace vantelos::numbers::testing {

// The failure code a call raises, 0 when it returns normally.
template <class Call>
int failureCodeOf(Call&& call) {
    try {
        call();
    } catch (const RunFailure& failure) {
        return failure.code();
    }
    return 0;
}

// Sets a rounding mode for one scope and restores the previous one, also
// when an assertion leaves the scope early.
class RoundingModeScope {
public:
    explicit RoundingModeScope(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
    ~RoundingModeScope() { std::fesetround(saved_); }
    RoundingModeScope(const RoundingModeScope&) = delete;
    RoundingModeScope& operator=(const RoundingModeScope&) = delete;

private:
    int saved_;
};

inline constexpr int kDirectedModes[] = {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

}  // namespace vantelos::numbers::testing
