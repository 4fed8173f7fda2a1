// How much memory a piece of work needs at its peak: the work runs in a forked copy of the test,
// whose high-water mark of resident memory is reset to what it holds just before the work (through
// /proc/self/clear_refs) and read just after it. What the test set up before (the input, say) is
// already resident and not counted. A bound on memory, never a timing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tavlen::testing {

// Bytes the peak of resident memory rose by while `work` ran; none when it could not be measured
// (the child did not report, or the system gives no high-water mark).
std::optional<std::uint64_t> peak_memory_of(const std::function<void()>& work);

}  // namespace tavlen::testing
