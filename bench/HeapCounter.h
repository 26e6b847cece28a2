// HeapCounter: the bytes this process holds from malloc, counted by the bench binary's own
// malloc family (which forwards to glibc's), with the highest mark since the last reset. Counting
// is off until enable(); only the heap ledger's child process turns it on.
//
//   HeapCounter::enable();
//   HeapCounter::resetPeak();
//   const auto before = HeapCounter::current();
//   parse();
//   const auto peak = HeapCounter::peak() - before;
#pragma once

#include <cstdint>

namespace bench::HeapCounter {

void enable();
std::int64_t current();
std::int64_t peak();
void resetPeak();

} // namespace bench::HeapCounter
