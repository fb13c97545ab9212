// Fuzz target for the leading-number reading. Besides the sanitizers'
// checks, it holds the reading to three rules for every input:
//   - it gives a finite double or fails with 6 or 13, nothing else;
//   - only the first 255 bytes decide: whatever stands after them, or whether
//     anything does, never changes the value or the failure;
//   - it reads nothing outside the bytes it is given (each text is handed
//     over in a buffer of exactly its size, so ASan sees any overread).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "failure/RunFailure.h"
#include "numbers/Numbers.h"

namespace {

constexpr std::size_t kLookedAt = 255;

struct Outcome {
    int failure = 0;
    std::uint64_t valueBits = 0;

    bool operator==(const Outcome&) const = default;
};

void require(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// Reads the concatenation of head and tail from a buffer of exactly its size.
Outcome readJoined(std::string_view head, std::string_view tail) {
    const std::size_t size = head.size() + tail.size();
    const std::unique_ptr<char[]> buffer(new char[size == 0 ? 1 : size]);
    if (!head.empty()) {
        std::memcpy(buffer.get(), head.data(), head.size());
    }
    if (!tail.empty()) {
        std::memcpy(buffer.get() + head.size(), tail.data(), tail.size());
    }
    Outcome outcome;
    try {
        const double value =
            vantelos::numbers::readLeadingNumber(std::string_view(buffer.get(), size));
        require(std::isfinite(value));
        std::memcpy(&outcome.valueBits, &value, sizeof value);
    } catch (const vantelos::RunFailure& failure) {
        require(failure.code() == vantelos::code::overflow ||
                failure.code() == vantelos::code::typeMismatch);
        outcome.failure = failure.code();
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const Outcome whole = readJoined(input, {});

    // The bytes looked at, and the bytes after them.
    const std::string_view window = input.substr(0, std::min(size, kLookedAt));
    const std::string_view rest = input.substr(window.size());

    if (!rest.empty()) {
        require(readJoined(window, {}) == whole);
        // A tail that would change the reading if it were looked at.
        require(readJoined(window, "0%&E9") == whole);
        require(readJoined(window, rest.substr(0, rest.size() / 2)) == whole);
    } else {
        // A short input says nothing about the boundary by itself; fill it up
        // to the boundary with one of its own bytes (or digits) and hold the
        // filled text to the same rule.
        const char fill = size > 0 ? static_cast<char>(data[size - 1]) : '9';
        const std::string_view digits = "1234567890123456789012345678901234567890";
        std::unique_ptr<char[]> filled(new char[kLookedAt]);
        std::memcpy(filled.get(), window.data(), window.size());
        for (std::size_t i = window.size(); i < kLookedAt; ++i) {
            filled[i] = (size % 2 == 0) ? fill : digits[i % digits.size()];
        }
        const std::string_view filledWindow(filled.get(), kLookedAt);
        const Outcome filledOutcome = readJoined(filledWindow, {});
        require(readJoined(filledWindow, "&") == filledOutcome);
        require(readJoined(filledWindow, "%") == filledOutcome);
        require(readJoined(filledWindow, input) == filledOutcome);
    }
    return 0;
}
