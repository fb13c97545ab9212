#pragma once

// A small strict JSON reader for the tests of programs that print JSON: it
// keeps the members of an object in the order in which they stand.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantelos::testing {

struct Json {
    enum class Type { null, boolean, number, string, array, object };
    Type type = Type::null;
    bool boolean = false;
    double number = 0;
    std::string text;  // UTF-8
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    bool isNull() const { return type == Type::null; }
    // The member with this key; throws when there is none.
    const Json& operator[](std::string_view key) const;
    std::vector<std::string> keys() const;
    std::int64_t integer() const { return static_cast<std::int64_t>(number); }
};

// Parses one whole document; throws std::runtime_error on anything else.
Json parseJson(std::string_view document);

// A string whose code points are all below 256, as the bytes of those values.
std::string codePointsAsBytes(std::string_view utf8);

}  // namespace vantelos::testing
