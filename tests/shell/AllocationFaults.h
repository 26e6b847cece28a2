// Allocation failures injected into a test binary: AllocationFaults.cpp replaces operator new,
// and once armed it counts the large allocations made off the GUI thread (the workers') and
// makes the n-th of them throw std::bad_alloc, as a full address space would.
//
//   faults::setGuiThread();       // once, on the GUI thread
//   faults::arm(-1);              // count only
//   ...; faults::disarm();
//   for (long n = 0; n < faults::largeAllocations(); ++n) { faults::arm(n); ...; }
#pragma once

#include <cstddef>

namespace corvid::test::faults {

// Below this, allocations are the bookkeeping of threads and events, not a document's data.
inline constexpr std::size_t large = std::size_t(64) << 10;

void setGuiThread();
// Counts from zero; the allocation of index `failAt` throws (-1: none). Allocations of at least
// `counted` bytes are counted apart too (0: not).
void arm(long failAt, std::size_t counted = 0);
void disarm();
long largeAllocations();
long allocationsOfAtLeast();

} // namespace corvid::test::faults
