// ParallelPieces: one job cut into pieces that run at once, for the passes over a large text
// (the parser's pre-scan, the application's read of a cached file).
//
//   runPieces<8>(pieces, [&](unsigned i) { counts[i] = scan(piece(i)); });
//
// Piece 0 runs on the calling thread and every other on a thread of its own; a piece whose
// thread cannot be started runs on the caller instead, so running out of threads only makes the
// job slower. Returns when every piece has finished. `job` must not throw.
#pragma once

#include <array>
#include <cstddef>
#include <thread>

namespace jsoncore {

template<std::size_t maximumPieces, class Job>
void runPieces(unsigned pieces, const Job &job)
{
    std::array<std::jthread, maximumPieces> threads;
    for (unsigned i = 1; i < pieces && i < maximumPieces; ++i) {
        try {
            threads[i] = std::jthread(job, i);
        } catch (...) {
            job(i); // no thread to be had: the caller runs that piece as well
        }
    }
    job(0);
}

} // namespace jsoncore
