// Polls a condition until it holds or a generous deadline passes. Tests wait for what they
// expect this way instead of sleeping a fixed time: the machine may be busy.
#pragma once

#include <chrono>
#include <thread>

namespace tavlen::testing {

// Calls `ready` every `every` until it answers true; answers its last answer at `deadline`.
template <typename Ready>
bool eventually(Ready ready, std::chrono::seconds deadline = std::chrono::seconds(60),
                std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(every);
  }
  return ready();
}

}  // namespace tavlen::testing
