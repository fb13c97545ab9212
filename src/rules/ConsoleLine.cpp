/*
 * Each byte of the text goes through one chain of tests, and the first that fits decides its form:
 * line breaks, then NUL, then the terminal form if asked for.
 */
#include "rules/ConsoleLine.h"

namespace vantelos::rules {

std::string consoleLine(std::string_view text, bool toTerminal) {
    std::string line;
    line.reserve(text.size() * 2 + 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // CR and LF are replaced one by one, so a CR LF pair in the text gives two line ends.
        if (byte == 0x0D || byte == 0x0A) {
            line += "\r\n";
        } else if (byte == 0x00) {
            continue;
        } else if (toTerminal) {
            appendTerminalSafe(line, byte);
        } else {
            line += c;
        }
    }
    line += "\r\n";
    return line;
}

void appendTerminalSafe(std::string& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // The message file is outside input: it must not be able to drive the
    // sysop's terminal.
    if (byte < 0x20 || byte == 0x7F) {
        out += '^';
        // Flipping 0x40 gives the caret letter: 0x1B becomes '[' and 0x7F becomes '?'.
        out += static_cast<char>(byte ^ 0x40);
    } else if (byte >= 0x80 && byte <= 0x9F) {
        out += '<';
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
        out += '>';
    } else {
        out += static_cast<char>(byte);
    }
}

}  // namespace vantelos::rules
