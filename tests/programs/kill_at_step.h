// For the crash tests' serve doors: the step hook of a fault seam that kills the process with
// SIGKILL right after the step its environment variable names.
#pragma once

#include <signal.h>

#include <cstdlib>

namespace tavlen::test_doors {

inline int kill_step = 0;

inline void kill_after_step(int step) {
  if (step == kill_step) raise(SIGKILL);
}

// Reads the step from the environment variable `name`; answers whether a step (above 0) was named.
inline bool read_kill_step(const char* name) {
  if (const char* at = std::getenv(name)) kill_step = std::atoi(at);
  return kill_step > 0;
}

}  // namespace tavlen::test_doors
