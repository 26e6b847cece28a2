#include "Prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace jsoncore::detail {

namespace {

// Two threads a region keep ahead of a parser filling it; blocks small enough to stop soon.
constexpr unsigned threadsPerRegion = 2;
constexpr std::size_t blockSize = std::size_t(8) << 20;

} // namespace

Prefault::Prefault(std::initializer_list<std::span<std::byte>> regions, std::stop_token stop)
    : stop_(std::move(stop))
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    try {
        for (std::span<std::byte> region : regions) {
            if (region.size() < minimumSize)
                continue;
            // madvise takes whole pages: the partial ones at either end are left to fault.
            const auto start = reinterpret_cast<std::uintptr_t>(region.data());
            const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
            const std::uintptr_t end = (start + region.size()) & ~(page - 1);
            if (end <= begin)
                continue;
            auto *r = regions_
                          .emplace_back(std::make_unique<Region>(
                              reinterpret_cast<std::byte *>(begin), std::size_t(end - begin), 0))
                          .get();
            for (unsigned i = 0; i < threadsPerRegion; ++i)
                threads_.emplace_back([r, this](std::stop_token own) { populate(*r, own, stop_); });
        }
    } catch (...) {
        // No memory or no thread to be had: what is not populated faults as it would have.
    }
}

Prefault::~Prefault()
{
    for (std::jthread &thread : threads_)
        thread.request_stop();
}

void Prefault::populate(Region &region, std::stop_token own, const std::stop_token &caller)
{
    while (!own.stop_requested() && !caller.stop_requested()) {
        const std::size_t offset = region.next.fetch_add(blockSize);
        if (offset >= region.size)
            return;
        const std::size_t size = std::min(blockSize, region.size - offset);
        if (::madvise(region.begin + offset, size, MADV_POPULATE_WRITE) != 0)
            return; // unsupported, or no memory: the filler's faults will tell
    }
}

} // namespace jsoncore::detail
