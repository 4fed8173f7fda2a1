// How much memory a process holds in RAM (its resident set), read from /proc/<pid>/status: for
// tests that bound what a piece of work holds at once. The peak (VmHWM) can be started afresh
// for this process, so that a test measures its own work and not what ran before it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace tavlen::testing {

struct ResidentMemory {
  std::uint64_t now_bytes = 0;   // VmRSS
  std::uint64_t peak_bytes = 0;  // VmHWM: the most held since the start, or since the last restart
};

// The resident memory of `pid` (this process when 0); none when its status cannot be read.
std::optional<ResidentMemory> resident_memory(pid_t pid = 0);

// Starts this process's peak afresh from what it holds now; false when the system does not allow it.
bool restart_resident_peak();

}  // namespace tavlen::testing
