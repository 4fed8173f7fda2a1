// The serve door with the shipped commands and the bring-in fault seam switched on: with
// TAVLEN_TEST_BRING_IN_KILL_AT=N the process kills itself with SIGKILL right after step N of a
// move or a copy of a folder brought in, for the crash tests of the arrival.
#include <signal.h>

#include <cstdlib>

#include "bring_in/move_step_seam.h"
#include "core/dispatcher.h"
#include "shell/serve.h"
#include "shell/shipped_commands.h"

namespace {

int kill_at = 0;

void kill_after(int step) {
  if (step == kill_at) raise(SIGKILL);
}

}  // namespace

int main() {
  using namespace tavlen;
  if (const char* at = std::getenv("TAVLEN_TEST_BRING_IN_KILL_AT")) kill_at = std::atoi(at);
  if (kill_at > 0) bring_in::install_bring_in_step_seam(&kill_after);
  static const core::CommandTable table = *core::CommandTable::make(shell::shipped_command_rows());
  return shell::run_serve(table, 0, {"bring_in_serve_door"});
}
