// WorkProgress: how far a long job has got, written by the thread doing it and read by another
// that shows it. The job sets `total` once it knows the size of its work (0 until then: the size
// is not known) and moves `done` on as it goes, in the same unit, up to `total` when it finishes;
// a reader sees each value whole.
//
//   WorkProgress progress;
//   auto tree = JSONParser::parse(text, stop, &progress);   // on a worker: bytes parsed
//   double shown = progress.fraction().value_or(0);          // on the GUI thread
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>

namespace jsoncore {

struct WorkProgress
{
    std::atomic<std::uint64_t> done {0};
    std::atomic<std::uint64_t> total {0};

    // done / total within [0, 1]; none while the total is not known.
    std::optional<double> fraction() const
    {
        const std::uint64_t t = total.load(std::memory_order_relaxed);
        if (t == 0)
            return std::nullopt;
        const std::uint64_t d = std::min(done.load(std::memory_order_relaxed), t);
        return static_cast<double>(d) / static_cast<double>(t);
    }
};

} // namespace jsoncore
