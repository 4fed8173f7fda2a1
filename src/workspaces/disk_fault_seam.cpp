/*
 * Holds one process-wide function pointer that disk steps consult for an error before they run;
 * while it is null, the answer is an empty error code.
 */
#include "workspaces/disk_fault_seam.h"

#include <atomic>

namespace tavlen::workspaces {

namespace {

std::atomic<DiskFaultSeam>& installed_disk_seam() {
  static std::atomic<DiskFaultSeam> seam{nullptr};
  return seam;
}

}  // namespace

// Passing nullptr takes the seam out again.
void install_disk_fault_seam(DiskFaultSeam seam) { installed_disk_seam().store(seam, std::memory_order_release); }

std::error_code injected_disk_fault(std::string_view step, const std::filesystem::path& folder) {
  if (const DiskFaultSeam seam = installed_disk_seam().load(std::memory_order_acquire)) return seam(step, folder);
  return {};
}

}  // namespace tavlen::workspaces
