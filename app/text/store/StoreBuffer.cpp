#include "text/store/StoreBuffer.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <thread>
#include <vector>

namespace corvid {

namespace {

const unsigned char *bytesOf(const char *data)
{
    return reinterpret_cast<const unsigned char *>(data);
}

// One UTF-16 unit per lead byte, one more for the lead of a four-byte sequence.
unsigned units(unsigned char c)
{
    return unsigned((c & 0xC0) != 0x80) + unsigned(c >= 0xF0);
}

// Line feeds of [from, to). Branch-free, so that the compiler vectorizes the one pass over an
// original.
std::size_t lineFeedsIn(const unsigned char *d, std::size_t from, std::size_t to)
{
    // 32 bits are enough: callers pass at most one interval, 1024 bytes.
    std::uint32_t feeds = 0;
    for (std::size_t j = from; j < to; ++j)
        feeds += std::uint32_t(d[j] == '\n');
    return feeds;
}

std::size_t unitsIn(const unsigned char *d, std::size_t from, std::size_t to)
{
    std::uint32_t count = 0;
    for (std::size_t j = from; j < to; ++j)
        count += units(d[j]);
    return count;
}

} // namespace

StoreBuffer::StoreBuffer(std::shared_ptr<const std::string> original)
    : original_(std::move(original))
    , data_(original_->data())
    , capacity_(original_->size())
    , used_(original_->size())
    , checkpoints_(capacity_ / interval + 1)
{
    indexOriginal();
}

StoreBuffer::StoreBuffer(std::size_t capacity)
    : block_(new char[capacity])
    , data_(block_.get())
    , capacity_(capacity)
    , checkpoints_(capacity_ / interval + 1)
{ }

std::size_t StoreBuffer::append(std::string_view bytes)
{
    assert(block_ && bytes.size() <= room());
    const std::size_t start = used_;
    std::copy(bytes.begin(), bytes.end(), block_.get() + start);
    used_ += bytes.size();
    index(start, used_);
    return start;
}

// Starts at the first boundary above `from`, since those up to `from` are already written
// (checkpoint 0 stays zero), and counts that whole interval, including bytes appended earlier.
// Growing from 1500 to 3000 bytes writes only checkpoint 2, from [1024, 2048); the next boundary,
// 3072, is not reached.
void StoreBuffer::index(std::size_t from, std::size_t to)
{
    const unsigned char *d = bytesOf(data_);
    for (std::size_t i = from / interval + 1; i * interval <= to; ++i) {
        const std::size_t begin = (i - 1) * interval;
        const std::size_t end = i * interval;
        const Counts &before = checkpoints_[i - 1];
        checkpoints_[i] = {
            before.lineFeeds + lineFeedsIn(d, begin, end), before.utf16 + unitsIn(d, begin, end)};
    }
}

// The one pass over an original is what a large file waits for before its first screen, and the
// counts are additive: stretches of checkpoints are counted side by side from zero, then each
// is moved up by the totals of the stretches before it.
void StoreBuffer::indexOriginal()
{
    constexpr std::size_t stretchBytes = std::size_t(8) << 20; // below this, a thread costs more
    const std::size_t intervals = used_ / interval;
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t stretches
        = std::min({hardware, std::size_t(8), std::max<std::size_t>(1, used_ / stretchBytes)});
    if (stretches <= 1) {
        index(0, used_);
        return;
    }
    const unsigned char *d = bytesOf(data_);
    // Stretch s covers checkpoints (first[s], first[s + 1]]: the intervals first[s]..first[s+1]-1.
    std::vector<std::size_t> first(stretches + 1);
    for (std::size_t s = 0; s <= stretches; ++s)
        first[s] = intervals * s / stretches;
    const auto count = [&](std::size_t s) {
        Counts running;
        for (std::size_t i = first[s] + 1; i <= first[s + 1]; ++i) {
            const std::size_t begin = (i - 1) * interval;
            running.lineFeeds += lineFeedsIn(d, begin, begin + interval);
            running.utf16 += unitsIn(d, begin, begin + interval);
            checkpoints_[i] = running;
        }
    };
    {
        std::vector<std::jthread> workers;
        workers.reserve(stretches - 1);
        for (std::size_t s = 1; s < stretches; ++s)
            workers.emplace_back(count, s);
        count(0);
    }
    for (std::size_t s = 1; s < stretches; ++s) {
        const Counts before = checkpoints_[first[s]];
        for (std::size_t i = first[s] + 1; i <= first[s + 1]; ++i) {
            checkpoints_[i].lineFeeds += before.lineFeeds;
            checkpoints_[i].utf16 += before.utf16;
        }
    }
    // The partial interval at the end has no checkpoint: prefix() scans it.
}

StoreBuffer::Counts StoreBuffer::prefix(std::size_t position) const
{
    assert(position <= used_);
    const unsigned char *d = bytesOf(data_);
    // Rounds down to a boundary: position 2500 takes checkpoint 2, at 2048, and scans 452 bytes.
    const std::size_t first = position / interval * interval;
    const Counts &checkpoint = checkpoints_[position / interval];
    return {checkpoint.lineFeeds + lineFeedsIn(d, first, position),
        checkpoint.utf16 + unitsIn(d, first, position)};
}

TextSummary StoreBuffer::summary(std::size_t start, std::size_t end) const
{
    assert(start <= end && end <= used_);
    if (start == end)
        return {};
    const Counts before = prefix(start);
    const Counts after = prefix(end);
    return {end - start, after.lineFeeds - before.lineFeeds, after.utf16 - before.utf16};
}

namespace {

// The smallest p in (start, end] where value(p) > target, given `value` at the checkpoints
// and `step`, the count byte j adds: a binary search over the checkpoints, then one scan.
template<typename Value, typename Step>
std::size_t firstAbove(std::size_t start, std::size_t end, std::size_t target, std::size_t interval,
    Value value, Step step)
{
    std::size_t from = start;
    std::size_t counted = 0;
    // Only checkpoints past `start` and up to `end` take part, so value() never subtracts a base
    // larger than its count. Start 1500 and end 5000 give checkpoints 2 to 4; when none lies
    // between, lo > hi and the scan runs from `start`.
    std::size_t lo = start / interval + 1;
    std::size_t hi = end / interval;
    while (lo <= hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const std::size_t at = value(mid * interval);
        if (at <= target) {
            from = mid * interval;
            counted = at;
            lo = mid + 1;
        } else {
            // mid is at least 1, so this cannot wrap below zero.
            hi = mid - 1;
        }
    }
    // The next checkpoint, if one is left before `end`, is above the target, so this stops within
    // one interval.
    for (std::size_t j = from; j < end; ++j) {
        counted += step(j);
        // A step may add 2 and jump over the target: both units of a four-byte sequence stop just
        // after its lead byte.
        if (counted > target)
            return j + 1;
    }
    return end + 1;
}

} // namespace

std::size_t StoreBuffer::afterLineFeeds(
    std::size_t start, std::size_t end, std::size_t target) const
{
    const unsigned char *d = bytesOf(data_);
    const std::size_t base = prefix(start).lineFeeds;
    return firstAbove(
        start, end, target, interval,
        [&](std::size_t p) { return checkpoints_[p / interval].lineFeeds - base; },
        [&](std::size_t j) { return std::size_t(d[j] == '\n'); });
}

std::size_t StoreBuffer::afterUtf16(std::size_t start, std::size_t end, std::size_t target) const
{
    const unsigned char *d = bytesOf(data_);
    const std::size_t base = prefix(start).utf16;
    return firstAbove(
        start, end, target, interval,
        [&](std::size_t p) { return checkpoints_[p / interval].utf16 - base; },
        [&](std::size_t j) { return std::size_t(units(d[j])); });
}

} // namespace corvid
