/*
 * Keeps the block in hand equal to the file after a write or a cut. Both clip the changed byte
 * range to the block's own: with a block at 1000 to 2000, a write of 900 to 1100 changes only its
 * first 100 bytes.
 */
#include "files/BlockReader.h"

namespace vantelos::files {

void BlockReader::stored(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    const std::uint64_t from = std::max(offset, start());
    const std::uint64_t to = std::min(offset + bytes.size(), end());
    if (from >= to) return;
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from - offset),
              bytes.begin() + static_cast<std::ptrdiff_t>(to - offset),
              block_.begin() + static_cast<std::ptrdiff_t>(from - start()));
}

void BlockReader::cutAt(std::uint64_t length) {
    const std::uint64_t from = std::max(length, start());
    if (from >= end()) return;
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(from - start()),
              block_.begin() + static_cast<std::ptrdiff_t>(end() - start()), std::uint8_t{0});
}

}  // namespace vantelos::files
