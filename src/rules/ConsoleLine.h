#pragma once

#include <string>
#include <string_view>

namespace vantelos::rules {

// The bytes of one console line for a text: the bytes, then CR LF. A CR or
// LF inside the text becomes CR LF and a NUL is left out; at a terminal,
// control bytes are shown in a visible form instead of being acted on.
std::string consoleLine(std::string_view text, bool toTerminal);

// Appends one byte as a terminal shows it safely: control bytes as ^X, the
// bytes 0x80 to 0x9F as <XX>, every other byte as it is.
void appendTerminalSafe(std::string& out, unsigned char byte);

}  // namespace vantelos::rules
