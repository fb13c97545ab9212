/*
 * Reads a JSON text into a tree of Json values by recursive descent, looks up members in it, and
 * checks or converts UTF-8 text. parseJson() runs a Parser whose document() reads one value;
 * parseValue() calls itself for the contents of objects and arrays. One position, at_, moves
 * forward as each piece is taken, and fail() reports it as the offset. The parser keeps only a
 * view, so the text must outlive it. isStrictUtf8() and codePointsAsBytes() work on plain bytes,
 * apart from the parser.
 */
#include "support/Json.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace vantelos::testing {

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Blanks may follow the value, anything else is an error: `{} x` fails at offset 3.
    Json document() {
        Json value = parseValue();
        skipBlanks();
        if (at_ != text_.size()) fail("text after the document");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(at_));
    }
    void skipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }
    // Blanks are skipped even when the character then does not match; the character itself is
    // consumed only on a match.
    bool take(char c) {
        skipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) fail(std::string("expected '") + c + "'");
    }
    bool takeWord(std::string_view word) {
        skipBlanks();
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // For null nothing is set, so the value stays as a new Json starts out; false likewise sets
    // only the type.
    Json parseValue() {
        Json value;
        skipBlanks();
        if (at_ >= text_.size()) fail("unexpected end");
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            value.type = Json::Type::object;
            // The empty object is settled here, as the loop below needs at least one member. For
            // the same reason a comma right before the closing brace fails: a string must come
            // next.
            if (take('}')) return value;
            do {
                skipBlanks();
                std::string key = parseString();
                expect(':');
                value.members.push_back({std::move(key), parseValue()});
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            ++at_;
            value.type = Json::Type::array;
            if (take(']')) return value;
            do value.items.push_back(parseValue());
            while (take(','));
            expect(']');
        } else if (c == '"') {
            value.type = Json::Type::string;
            value.text = parseString();
        } else if (takeWord("null")) {
        } else if (takeWord("true")) {
            value.type = Json::Type::boolean;
            value.boolean = true;
        } else if (takeWord("false")) {
            value.type = Json::Type::boolean;
        } else {
            // strtod needs a terminated string, which a view does not promise, so up to 40
            // characters are copied. `end` shows how many were used: four for `12.5,`, which moves
            // at_ to the comma.
            const std::string rest(text_.substr(at_, 40));
            char* end = nullptr;
            value.number = std::strtod(rest.c_str(), &end);
            if (end == rest.c_str()) fail("no value");
            value.type = Json::Type::number;
            at_ += static_cast<std::size_t>(end - rest.c_str());
        }
        return value;
    }

    // Three bytes are enough for 0xFFFF, the most that four hex digits give. 0xE9 becomes C3 A9,
    // and 0x20AC becomes E2 82 AC.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Skips no blanks itself, so callers come here with at_ already on the opening quote; it ends
    // just past the closing one. Bytes from 0x80 up are copied without a UTF-8 check.
    std::string parseString() {
        if (at_ >= text_.size() || text_[at_] != '"') fail("expected a string");
        ++at_;
        std::string out;
        while (true) {
            if (at_ >= text_.size()) fail("unended string");
            const char c = text_[at_++];
            if (c == '"') return out;
            // Without the cast, bytes from 0x80 up would count as below 0x20 where char is signed.
            if (static_cast<unsigned char>(c) < 0x20) fail("raw control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) fail("unended escape");
            const char e = text_[at_++];
            switch (e) {
                case '"':
                case '\\':
                case '/': out += e; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    if (at_ + 4 > text_.size()) fail("short \\u escape");
                    const std::string digits(text_.substr(at_, 4));
                    at_ += 4;
                    appendUtf8(out, static_cast<unsigned>(std::stoul(digits, nullptr, 16)));
                    break;
                }
                default: fail("unknown escape");
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

// Searches in document order, so of two members with the same name the first is returned. The
// reference points into this value and must not outlive it.
const Json& Json::operator[](std::string_view key) const {
    for (const auto& [name, value] : members) {
        if (name == key) return value;
    }
    throw std::runtime_error("JSON: no member " + std::string(key));
}

std::vector<std::string> Json::keys() const {
    std::vector<std::string> names;
    for (const auto& member : members) names.push_back(member.key);
    return names;
}

Json parseJson(std::string_view document) { return Parser(document).document(); }

bool isStrictUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // How many bytes follow, the bits of the lead, and the least code
        // point that needs this many.
        std::size_t more = 0;
        std::uint32_t code = lead;
        std::uint32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            more = 1;
            code = lead & 0x1Fu;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2;
            code = lead & 0x0Fu;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3;
            code = lead & 0x07u;
            least = 0x10000;
        } else if (lead >= 0x80) {
            // A continuation byte with no lead before it, or a byte from 0xF8 up.
            return false;
        }
        // i is below the size, so the subtraction cannot wrap. A sequence cut off by the end
        // fails: E2 82 leaves two bytes, and `more` is 2.
        if (text.size() - i <= more) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3Fu);
        }
        // Refuses forms longer than needed, codes past the last one, and surrogates: C0 80 gives
        // 0, below 0x80, and ED A0 80 gives 0xD800.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

std::string codePointsAsBytes(std::string_view utf8) {
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            bytes += static_cast<char>(lead);
        } else if ((lead >> 5) == 6 && i + 1 < utf8.size()) {
            // C3 A9 gives 3 << 6 | 0x29, which is the single byte 0xE9. The ++i takes the second
            // byte, so the loop goes on after the pair.
            bytes += static_cast<char>((lead & 0x1F) << 6 | (utf8[++i] & 0x3F));
        } else {
            throw std::runtime_error("code point above 255 in a byte string");
        }
    }
    return bytes;
}

}  // namespace vantelos::testing
