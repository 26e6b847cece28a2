// Interposes malloc, free, calloc, realloc and the aligned allocators for this executable and
// forwards them to glibc's own entry points; operator new reaches malloc, so C++ allocations
// are counted too. Sizes are usable sizes, as the allocator reserves them.
#include "HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);
}

namespace {

std::atomic<bool> enabled {false};
std::atomic<std::int64_t> live {0};
std::atomic<std::int64_t> highest {0};

void added(void *p)
{
    if (!p || !enabled.load(std::memory_order_relaxed))
        return;
    const auto now = live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)),
                         std::memory_order_relaxed)
        + static_cast<std::int64_t>(malloc_usable_size(p));
    auto high = highest.load(std::memory_order_relaxed);
    while (now > high && !highest.compare_exchange_weak(high, now, std::memory_order_relaxed)) { }
}

void removed(void *p)
{
    if (p && enabled.load(std::memory_order_relaxed))
        live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

} // namespace

extern "C" {

void *malloc(std::size_t size)
{
    void *p = __libc_malloc(size);
    added(p);
    return p;
}

void *calloc(std::size_t count, std::size_t size)
{
    void *p = __libc_calloc(count, size);
    added(p);
    return p;
}

void *realloc(void *old, std::size_t size)
{
    removed(old);
    void *p = __libc_realloc(old, size);
    if (p)
        added(p);
    else if (old && size)
        added(old); // failed: the old block is still held
    return p;
}

void free(void *p)
{
    removed(p);
    __libc_free(p);
}

void *memalign(std::size_t alignment, std::size_t size)
{
    void *p = __libc_memalign(alignment, size);
    added(p);
    return p;
}

void *aligned_alloc(std::size_t alignment, std::size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void **out, std::size_t alignment, std::size_t size)
{
    void *p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

} // extern "C"

namespace bench::HeapCounter {

void enable()
{
    enabled.store(true);
}
std::int64_t current()
{
    return live.load();
}
std::int64_t peak()
{
    return highest.load();
}
void resetPeak()
{
    highest.store(live.load());
}

} // namespace bench::HeapCounter
