/*
 * Reads and resets the kernel's memory figures through /proc, where sizes are given in kB: "VmRSS:
 * 2048 kB" becomes 2097152 bytes.
 */
#include "support/resident_memory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace tavlen::testing {

std::optional<ResidentMemory> resident_memory(pid_t pid) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
  if (!status) return std::nullopt;
  ResidentMemory memory;
  bool now = false, peak = false;
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string name;
    std::uint64_t kib = 0;
    // Skips lines whose second field is not a number, such as the process name.
    if (!(fields >> name >> kib)) continue;
    if (name == "VmRSS:") memory.now_bytes = kib * 1024, now = true;
    if (name == "VmHWM:") memory.peak_bytes = kib * 1024, peak = true;
  }
  // Both figures are required, so a half-filled result never gets out.
  if (!now || !peak) return std::nullopt;
  return memory;
}

bool restart_resident_peak() {
  // Writing 5 to clear_refs sets the peak resident size to the current one (Linux 4.0 and later).
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // Pushes the write to the kernel now, so that a refusal shows in the stream's state below.
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace tavlen::testing
