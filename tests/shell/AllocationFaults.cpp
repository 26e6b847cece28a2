/*
 * Replaces the plain global operator new and delete with malloc and free, asking fails before each
 * allocation. arm resets the counts and picks the failing index, and the totals stay readable
 * after disarm. setGuiThread must run before arming, or the GUI thread's allocations count too.
 */
#include "AllocationFaults.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace corvid::test::faults {

namespace {

std::thread::id guiThread;
std::atomic<bool> armed {false};
std::atomic<long> largeCount {0};
std::atomic<long> failing {-1};
std::atomic<std::size_t> atLeast {0};
std::atomic<long> atLeastCount {0};

} // namespace

void setGuiThread()
{
    guiThread = std::this_thread::get_id();
}

void arm(long failAt, std::size_t counted)
{
    largeCount = 0;
    atLeastCount = 0;
    atLeast = counted;
    failing = failAt;
    armed = true;
}

void disarm()
{
    armed = false;
}

long largeAllocations()
{
    return largeCount.load();
}

long allocationsOfAtLeast()
{
    return atLeastCount.load();
}

// Called by operator new: whether this allocation is the one to fail.
bool fails(std::size_t size)
{
    if (!armed.load(std::memory_order_relaxed) || size < large
        || std::this_thread::get_id() == guiThread)
        return false;
    if (atLeast.load() > 0 && size >= atLeast.load())
        ++atLeastCount;
    // fetch_add returns the count before this allocation, so 0 fails the first and -1 matches
    // none.
    return largeCount.fetch_add(1) == failing.load();
}

} // namespace corvid::test::faults

void *operator new(std::size_t size)
{
    if (corvid::test::faults::fails(size))
        throw std::bad_alloc();
    // new must return a distinct pointer even for size 0, where malloc may give null.
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void *memory) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}
