// Prefault: fresh memory made resident ahead of its first writes, by threads of its own.
//
//   Prefault ahead({nodes.data(), nodes.capacity() * sizeof(Node)}, stop);  // joins when gone
//
// A table filled in order costs its filler a page fault per page, in which the kernel clears
// the page: for the parser's tables of a 1 GB text, a fifth of the parse. Threads here ask the
// kernel for each region's pages first (MADV_POPULATE_WRITE), front to back in blocks, so the
// filler mostly finds them mapped. The contents are never touched, so the owner may write the
// memory meanwhile. Without the kernel's support or threads nothing happens but the fault. The
// regions must stay allocated until this is destroyed, which stops and joins the threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

namespace jsoncore::detail {

class Prefault
{
public:
    // Regions smaller than this are left to fault: a thread costs more than it saves.
    static constexpr std::size_t minimumSize = std::size_t(16) << 20;

    Prefault(std::initializer_list<std::span<std::byte>> regions, std::stop_token stop);
    ~Prefault();
    Prefault(const Prefault &) = delete;
    Prefault &operator=(const Prefault &) = delete;

private:
    struct Region
    {
        std::byte *begin; // on a page boundary
        std::size_t size; // whole pages
        std::atomic<std::size_t> next; // the offset of the first block no thread has taken
    };

    static void populate(Region &region, std::stop_token own, const std::stop_token &caller);

    std::stop_token stop_;
    std::vector<std::unique_ptr<Region>> regions_;
    std::vector<std::jthread> threads_; // last: joined before the regions go
};

} // namespace jsoncore::detail
