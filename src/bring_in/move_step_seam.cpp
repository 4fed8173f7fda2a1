#include "bring_in/move_step_seam.h"

#include <atomic>

namespace tavlen::bring_in {

namespace {

std::atomic<BringInStepSeam>& installed_seam() {
  static std::atomic<BringInStepSeam> seam{nullptr};
  return seam;
}

}  // namespace

void install_bring_in_step_seam(BringInStepSeam seam) { installed_seam().store(seam, std::memory_order_release); }

void reached_bring_in_step(int step) {
  if (const BringInStepSeam seam = installed_seam().load(std::memory_order_acquire)) seam(step);
}

}  // namespace tavlen::bring_in
