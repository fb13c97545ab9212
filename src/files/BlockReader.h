#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantelos::files {

// Fixed-width records taken from a file a block of whole records at a time:
// one buffer of about 64 KiB, whatever the size of the file. A record, or
// the part of one, past the end of the file reads as zero bytes, as a read
// of that record alone would give it. How a block is read is the caller's,
// since each program reports a refused read in its own way; so is what a
// write tells the block: a program that writes keeps it mirroring the file
// through `stored` and `cutAt`.
class BlockReader {
public:
    static constexpr std::size_t blockBytes = 64 * 1024;

    explicit BlockReader(std::size_t recordWidth)
        : width_(recordWidth), blockRecords_(std::max<std::size_t>(1, blockBytes / recordWidth)) {}

    std::size_t blockRecords() const { return blockRecords_; }

    // Record `index`, counted from 0, when the block in hand holds it;
    // empty when it does not.
    std::span<const std::uint8_t> inHand(std::uint64_t index) const {
        if (index < first_ || index - first_ >= held_) return {};
        return {block_.data() + static_cast<std::size_t>(index - first_) * width_, width_};
    }

    // Reads the block of up to `records` records (at least one, at most a
    // block) from record `index` on, and returns that record.
    // `readAt(offset, buffer, count)` reads up to `count` bytes at `offset`
    // and returns how many it got, fewer only at the end of the file; what
    // it throws goes on, and no block is in hand then.
    template <typename ReadAt>
    std::span<const std::uint8_t> readBlock(std::uint64_t index, std::size_t records,
                                            ReadAt&& readAt) {
        drop();
        // Made at the first block, so that a program that never reads one
        // never holds it.
        block_.resize(blockRecords_ * width_);
        const std::size_t size = std::clamp<std::size_t>(records, 1, blockRecords_) * width_;
        const std::size_t got = std::min(readAt(index * width_, block_.data(), size), size);
        std::fill(block_.begin() + static_cast<std::ptrdiff_t>(got),
                  block_.begin() + static_cast<std::ptrdiff_t>(size), std::uint8_t{0});
        first_ = index;
        held_ = size / width_;
        return inHand(index);
    }

    // Record `index` from the block in hand, or else from a whole block read
    // from it on.
    template <typename ReadAt>
    std::span<const std::uint8_t> record(std::uint64_t index, ReadAt&& readAt) {
        if (const std::span<const std::uint8_t> held = inHand(index); !held.empty()) return held;
        return readBlock(index, blockRecords_, readAt);
    }

    // `bytes` reached the file at `offset`: the block takes what of them
    // falls inside it.
    void stored(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // The file now ends at `length`: what the block holds beyond it reads as
    // zero bytes, as the file's missing bytes do.
    void cutAt(std::uint64_t length);
    // Forgets the block in hand: after a write whose effect on the file is
    // not known, or on another file.
    void drop() { held_ = 0; }

private:
    std::uint64_t start() const { return first_ * width_; }
    std::uint64_t end() const { return start() + held_ * width_; }

    std::size_t width_;
    std::size_t blockRecords_;
    std::vector<std::uint8_t> block_;
    std::uint64_t first_ = 0;  // the record the block starts at, counted from 0
    std::size_t held_ = 0;     // how many records it holds
};

}  // namespace vantelos::files
