/*
 * Streams the document in pieces: begin() writes the board's facts and leaves the notices array
 * open, notice() appends one object, and end() closes the array and adds the summary. The calls
 * must come in that order, and the output is complete JSON only after end(). Names, messages and
 * echoes pass through jsonString(), which keeps them valid whatever bytes they hold. The
 * summary-only form hands writeSummaryDocument() to SummaryOnly instead.
 */
#include "show/JsonOutput.h"

#include <string>
#include <string_view>

#include "report/FatalReport.h"

namespace vantelos::show {

namespace {

// Whether the bytes are well-formed UTF-8: each character in its shortest
// form, none a surrogate or past U+10FFFF, none cut short. The ranges of a
// lead byte and of the byte after it are the standard's own table.
bool isUtf8(std::string_view text) {
    // A plain char may be signed; without the cast, bytes from 0x80 up could compare as negative.
    const auto at = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // Leads 0x80 to 0xC1 and 0xF5 to 0xFF match no branch and are rejected. 0xC0 and 0xC1
        // could only begin overlong forms of ASCII characters.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // shorter forms below U+0800
            if (lead == 0xED) high = 0x9F;  // the surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // shorter forms below U+10000
            if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
        } else {
            return false;
        }
        // The length is tested first so that at(i + 1) stays inside the text: E2 82 at the end
        // needs 3 bytes, has 2, and is refused.
        if (i + length > text.size() || at(i + 1) < low || at(i + 1) > high) return false;
        for (std::size_t j = 2; j < length; ++j) {
            if ((at(i + j) >> 6) != 2) return false;
        }
        i += length;
    }
    return true;
}

// A JSON string. Bytes that are not UTF-8 text (always so for `bytesAsCodePoints`)
// stand for the code point of the same value; control characters are escaped.
std::string jsonString(std::string_view bytes, bool bytesAsCodePoints) {
    static constexpr char hex[] = "0123456789abcdef";
    // Decided once for the whole string: a single bad byte makes the others count as code points
    // too. C3 A9 alone passes through as one character, but C3 A9 FF becomes three.
    const bool passUtf8 = !bytesAsCodePoints && isUtf8(bytes);
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F || (!passUtf8 && byte >= 0x80 && byte <= 0x9F)) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else if (byte < 0x80 || passUtf8) {
            out += c;
        } else {
            // Only 0xA0 to 0xFF get here, and they take two bytes in UTF-8: 0xE9 gives 0xC0 | 3 =
            // 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | byte >> 6);
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    out += '"';
    return out;
}

// The run's failure as the report names it: {"code": N, "message": "..."}.
std::string jsonFailure(int code) {
    // Returns the members without braces, so that notice() can add them to an object already open;
    // jsonRefused() puts the braces round them.
    return "\"code\": " + std::to_string(code) +
           ", \"message\": " + jsonString(report::failureMessage(code), false);
}

std::string jsonRefused(int refusedCode) {
    return refusedCode != 0 ? "{" + jsonFailure(refusedCode) + "}" : "null";
}

std::string jsonSummary(const Summary& s) {
    return "{\"waiting\": " + std::to_string(s.waiting) +
           ", \"forward\": " + std::to_string(s.forward) + ", \"stop\": " + std::to_string(s.stop) +
           ", \"wait\": " + std::to_string(s.wait) + ", \"handled\": " + std::to_string(s.handled) +
           ", \"copies\": " + std::to_string(s.copies) + "}";
}

// Only what says how the run ends, on one line.
void writeSummaryDocument(std::ostream& out, int refusedCode, const Summary& s) {
    out << "{\"refused\": " << jsonRefused(refusedCode) << ", \"summary\": " << jsonSummary(s)
        << "}\n";
}

class JsonOutput final : public Output {
public:
    explicit JsonOutput(std::ostream& out) : out_(out) {}

    // facts.flags must not be null. Its bits are read during this call, and a forecast sharing
    // that UserFlags sets bits as it goes, so begin() has to come before its visits for the list
    // to show the users flagged before the run.
    void begin(const BoardFacts& facts) override {
        const MessageFileFacts& m = facts.messages;
        out_ << "{\"board\": " << jsonString(facts.board, false) << ",\n"
             << " \"shortMessageFile\": {\"name\": "
             << (m.state == MessageFileState::missing ? "null" : jsonString(m.name, false))
             << ", \"bytes\": " << m.bytes << ", \"records\": " << m.records
             << ", \"partialBytes\": " << m.partialBytes << ", \"passRecords\": " << m.passRecords
             << "},\n"
             << " \"userFile\": {\"name\": " << jsonString(facts.userFileName, false)
             << ", \"bytes\": " << facts.userFileBytes << ", \"users\": " << userCount(facts)
             << ", \"partialBytes\": " << userPartialBytes(facts) << ", \"noticeWaiting\": [";
        const char* separator = "";
        for (std::size_t u = 0; u < facts.flags->present(); ++u) {
            if (!facts.flags->noticeWaiting(u)) continue;
            out_ << separator << u;
            separator = ", ";
        }
        out_ << "]},\n \"refused\": " << jsonRefused(facts.refusedCode) << ",\n \"notices\": [";
    }

    void notice(const Notice& n) override {
        // The separator goes before an object, not after it, because the output cannot know which
        // notice is the last.
        out_ << (first_ ? "\n" : ",\n") << "   {\"record\": " << n.record << ", \"kind\": \""
             << nameOf(n.kind, kindNames) << '"';
        first_ = false;
        if (n.kind == Kind::copy) out_ << ", \"copyTo\": " << n.copyTo;
        if (n.kind == Kind::waiting) {
            // The echo is taken byte for byte as code points, even where it happens to be UTF-8,
            // so that a reader can recover the exact bytes.
            out_ << ", \"echo\": " << jsonString(n.echo, true) << ", \"outcome\": \""
                 << nameOf(n.outcome, outcomeNames) << '"';
            if (n.outcome == Outcome::forward) {
                out_ << ", \"copyTo\": " << n.copyTo << ", \"copyRecord\": " << n.copyRecord
                     << ", \"flag\": \"" << nameOf(n.flag, flagNames) << '"';
            } else if (n.outcome == Outcome::stop) {
                out_ << ", " << jsonFailure(n.code);
            }
        }
        out_ << '}';
    }

    void end(const Summary& s) override { out_ << "],\n \"summary\": " << jsonSummary(s) << "}\n"; }

private:
    std::ostream& out_;
    bool first_ = true;
};

}  // namespace

std::unique_ptr<Output> makeJsonOutput(std::ostream& out, Form form) {
    if (form == Form::summaryOnly) return std::make_unique<SummaryOnly>(out, writeSummaryDocument);
    return std::make_unique<JsonOutput>(out);
}

}  // namespace vantelos::show
