#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace vantelos::files {

// Fixed-width records taken from a file a block of whole records at a time:
// one buffer of about 64 KiB, whatever the size of the file, that holds the
// records as values, laid out as in the file. A record, or the part of one,
// past the end of the file reads as zero bytes, as a read of that record
// alone would give it. How a block is read is the caller's, since each
// program reports a refused read in its own way; so is what a write tells
// the block: a program that writes keeps it mirroring the file through
// `stored` and `cutAt`.
template <typename Record>
class BlockReader {
    static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1,
                  "a record is its bytes, as the file holds them");

public:
    static constexpr std::size_t width = sizeof(Record);
    static constexpr std::size_t blockRecords =
        std::max<std::size_t>(1, std::size_t{64} * 1024 / width);

    // Record `index`, counted from 0, when the block in hand holds it.
    const Record* inHand(std::uint64_t index) const {
        if (index < first_ || index - first_ >= held_) return nullptr;
        return &block_[static_cast<std::size_t>(index - first_)];
    }

    // Reads the block of up to `records` records (at least one, at most a
    // block) from record `index` on, and returns that record.
    // `readAt(offset, buffer, count)` reads up to `count` bytes at `offset`
    // and returns how many it got, fewer only at the end of the file; what
    // it throws goes on, and no block is in hand then.
    template <typename ReadAt>
    const Record& readBlock(std::uint64_t index, std::size_t records, ReadAt&& readAt) {
        drop();
        // Made at the first block, so that a program that never reads one
        // never holds it.
        block_.resize(blockRecords);
        const std::size_t size = std::clamp<std::size_t>(records, 1, blockRecords) * width;
        const std::size_t got = std::min<std::size_t>(readAt(index * width, bytes(), size), size);
        std::fill(bytes() + got, bytes() + size, std::uint8_t{0});
        first_ = index;
        held_ = size / width;
        return block_.front();
    }

    // Record `index` from the block in hand, or else from a whole block read
    // from it on.
    template <typename ReadAt>
    const Record& record(std::uint64_t index, ReadAt&& readAt) {
        if (const Record* held = inHand(index)) return *held;
        return readBlock(index, blockRecords, readAt);
    }

    // `data` reached the file at `offset`: the block takes what of it falls
    // inside the block.
    void stored(std::uint64_t offset, std::span<const std::uint8_t> data) {
        const std::uint64_t from = std::max(offset, start());
        const std::uint64_t to = std::min(offset + data.size(), end());
        if (from >= to) return;
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(from - offset),
                  data.begin() + static_cast<std::ptrdiff_t>(to - offset),
                  bytes() + (from - start()));
    }
    // The file now ends at `length`: what the block holds beyond it reads as
    // zero bytes, as the file's missing bytes do.
    void cutAt(std::uint64_t length) {
        const std::uint64_t from = std::max(length, start());
        if (from >= end()) return;
        std::fill(bytes() + (from - start()), bytes() + (end() - start()), std::uint8_t{0});
    }
    // Forgets the block in hand: after a write whose effect on the file is
    // not known, or on another file.
    void drop() { held_ = 0; }

private:
    // The records' bytes, read and written as the file's.
    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(block_.data()); }
    std::uint64_t start() const { return first_ * width; }
    std::uint64_t end() const { return start() + held_ * width; }

    std::vector<Record> block_;
    std::uint64_t first_ = 0;  // the record the block starts at, counted from 0
    std::size_t held_ = 0;     // how many records it holds
};

}  // namespace vantelos::files
