#include "base/pieces.h"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace tavlen::base {

namespace {

// The cores this process may run on, at most eight: past that the pieces gain little.
std::size_t piece_threads() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  if (usable <= 0) usable = static_cast<int>(std::thread::hardware_concurrency());
  return static_cast<std::size_t>(std::clamp(usable, 1, 8));
}

}  // namespace

void run_pieces(std::size_t count, std::size_t least,
                const std::function<void(std::size_t begin, std::size_t end)>& run) {
  const std::size_t threads = std::clamp<std::size_t>(count / std::max<std::size_t>(least, 1), 1,
                                                      piece_threads());
  if (threads == 1) {
    if (count > 0) run(0, count);
    return;
  }
  const std::size_t step = (count + threads - 1) / threads;
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  for (std::size_t begin = step; begin < count; begin += step) {
    const std::size_t end = std::min(count, begin + step);
    try {
      workers.emplace_back([&run, begin, end] { run(begin, end); });
    } catch (const std::system_error&) {
      break;  // no thread to be had: the ranges left run here
    }
  }
  // The workers cover [step, covered); this thread takes [0, step) and what they do not.
  const std::size_t covered = std::min(count, step * (workers.size() + 1));
  run(0, std::min(count, step));
  if (covered < count) run(covered, count);
  for (std::thread& worker : workers) worker.join();
}

}  // namespace tavlen::base
