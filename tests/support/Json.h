#pragma once

// A small strict JSON reader for the tests of programs that print JSON: it
// keeps the members of an object in the order in which they stand.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantelos::testing {

struct Json {
    struct Member;
    enum class Type { null, boolean, number, string, array, object };
    Type type = Type::null;
    bool boolean = false;
    double number = 0;
    std::string text;  // UTF-8
    std::vector<Json> items;
    // Not a std::pair: a pair of this still incomplete type does not
    // compile with clang and libstdc++.
    std::vector<Member> members;

    bool isNull() const { return type == Type::null; }
    // The member with this key; throws when there is none.
    const Json& operator[](std::string_view key) const;
    std::vector<std::string> keys() const;
    std::int64_t integer() const { return static_cast<std::int64_t>(number); }
};

struct Json::Member {
    std::string key;
    Json value;
};

// Parses one whole document; throws std::runtime_error on anything else.
Json parseJson(std::string_view document);

// Whether the text is strict UTF-8: every code point in its shortest form,
// none a surrogate or past U+10FFFF, no sequence cut short.
bool isStrictUtf8(std::string_view text);

// A string whose code points are all below 256, as the bytes of those values.
std::string codePointsAsBytes(std::string_view utf8);

}  // namespace vantelos::testing
