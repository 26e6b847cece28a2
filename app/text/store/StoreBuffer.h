// StoreBuffer: bytes that pieces of the text point into, with checkpoints of the counts along
// them, so that the counts of any stretch, and the place where a count is reached, cost a
// binary search and a scan of at most one checkpoint interval, never a scan of the buffer.
//
// Two kinds: the original (the document's shared text, never copied, indexed once when the store
// opens it) and the blocks of the add buffer (fixed capacity, filled by appending only). Bytes
// once written never move or change, and checkpoints are written once, before anything can point
// past them, so readers on other threads may read every byte a piece covers while the owning
// thread appends after it.
#pragma once

#include "text/store/TextSummary.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

class StoreBuffer
{
public:
    // Bytes between checkpoints: the longest scan of a query.
    static constexpr std::size_t interval = 1024;

    // The original text, indexed in one pass over it (in parallel stretches when it is large).
    explicit StoreBuffer(std::shared_ptr<const std::string> original);
    // An empty block of the add buffer that can hold `capacity` bytes.
    explicit StoreBuffer(std::size_t capacity);

    StoreBuffer(const StoreBuffer &) = delete;
    StoreBuffer &operator=(const StoreBuffer &) = delete;

    // Appends to a block; the caller checks room() first. Returns where the bytes start.
    std::size_t append(std::string_view bytes);
    std::size_t room() const { return capacity_ - used_; }
    std::size_t used() const { return used_; }

    const char *data() const { return data_; }
    std::string_view view(std::size_t start, std::size_t length) const
    {
        return {data_ + start, length};
    }

    // The counts of [start, end), end <= used().
    TextSummary summary(std::size_t start, std::size_t end) const;

    // Within [start, end): the smallest position p in (start, end] whose stretch [start, p)
    // has more than `target` line feeds, or more than `target` UTF-16 units; end + 1 when there
    // is none.
    std::size_t afterLineFeeds(std::size_t start, std::size_t end, std::size_t target) const;
    std::size_t afterUtf16(std::size_t start, std::size_t end, std::size_t target) const;

private:
    // Counts of [0, position): line feeds and UTF-16 units.
    struct Counts
    {
        std::size_t lineFeeds = 0;
        std::size_t utf16 = 0;
    };

    Counts prefix(std::size_t position) const;
    void index(std::size_t from, std::size_t to);
    void indexOriginal();

    std::shared_ptr<const std::string> original_;
    std::unique_ptr<char[]> block_;
    const char *data_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    // checkpoints_[i]: the counts of [0, i * interval), for every i * interval <= used_. Sized
    // once, so that appending never moves what a reader may be reading.
    std::vector<Counts> checkpoints_;
};

} // namespace corvid
