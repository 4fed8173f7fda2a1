// The serve door with the shipped commands and the local-workspace disk seam switched on: with
// TAVLEN_TEST_FAIL_STEP=<step> (a step name of workspaces/disk_fault_seam.h) and optionally
// TAVLEN_TEST_FAIL_AT=N, the Nth time that step is reached (the first by default) it fails with
// "Permission denied", as it would for a user without rights to the folder.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/dispatcher.h"
#include "shell/serve.h"
#include "shell/shipped_commands.h"
#include "workspaces/disk_fault_seam.h"

namespace {

std::string fail_step;
int fail_at = 1;
std::atomic<int> reached{0};

std::error_code fail_chosen_step(std::string_view step, const std::filesystem::path&) {
  if (step != fail_step || ++reached != fail_at) return {};
  return std::error_code(EACCES, std::generic_category());
}

}  // namespace

int main() {
  using namespace tavlen;
  if (const char* step = std::getenv("TAVLEN_TEST_FAIL_STEP")) fail_step = step;
  if (const char* at = std::getenv("TAVLEN_TEST_FAIL_AT")) fail_at = std::atoi(at);
  if (!fail_step.empty()) workspaces::install_disk_fault_seam(&fail_chosen_step);
  static const core::CommandTable table = *core::CommandTable::make(shell::shipped_command_rows());
  return shell::run_serve(table, 0, {"local_workspaces_serve_door"});
}
