// Running independent pieces of one step on a few threads: `run(begin, end)` over contiguous
// ranges that together cover [0, count), one range per thread with the calling thread taking the
// first, returning once all are done. A small count runs on the calling thread alone. Each range
// must write only what belongs to its own positions.
//
// Locks: takes none; the ranges run while the caller keeps whatever it holds.
#pragma once

#include <cstddef>
#include <functional>

namespace tavlen::base {

// `least` is the smallest count worth a thread of its own.
void run_pieces(std::size_t count, std::size_t least, const std::function<void(std::size_t begin, std::size_t end)>& run);

}  // namespace tavlen::base
