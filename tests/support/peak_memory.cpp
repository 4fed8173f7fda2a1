/*
 * Measures inside a child process and hands the figure back as one line of text on the child's
 * standard output, which the parent parses. A child that cannot read its mark prints no line, and
 * the caller gets none.
 */
#include "support/peak_memory.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "support/child_process.h"

namespace tavlen::testing {
namespace {

// The "VmHWM:" line of /proc/self/status in bytes, or none.
std::optional<std::uint64_t> high_water_mark() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      std::uint64_t kib = 0;
      if (status >> kib) return kib * 1024;
      return std::nullopt;
    }
    // Drops the rest of the line, so that the next key read is again the first word of a line.
    status.ignore(1 << 20, '\n');
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> peak_memory_of(const std::function<void()>& work) {
  ChildProcess child(
      [&] {
        // "5" resets the high-water mark to the memory resident now.
        std::ofstream("/proc/self/clear_refs") << "5";
        // The temporary stream above is closed at the end of its statement, so the reset has been
        // written before this reading.
        auto before = high_water_mark();
        work();
        auto after = high_water_mark();
        if (before && after) std::printf("%llu\n", static_cast<unsigned long long>(*after - *before));
      },
      ChildPipes{.output = true});
  auto line = child.read_line();
  ChildEnd end = child.wait();
  // A figure from a child that then ended badly is discarded too.
  if (!line || end.exit_code != 0) return std::nullopt;
  return std::stoull(*line);
}

}  // namespace tavlen::testing
