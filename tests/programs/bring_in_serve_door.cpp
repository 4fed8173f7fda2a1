// The serve door with the shipped commands and the bring-in fault seam switched on: with
// TAVLEN_TEST_BRING_IN_KILL_AT=N the process kills itself with SIGKILL right after step N of a
// move or a copy of a folder brought in, for the crash tests of the arrival.
#include "bring_in/move_step_seam.h"
#include "core/dispatcher.h"
#include "kill_at_step.h"
#include "shell/serve.h"
#include "shell/shipped_commands.h"

int main() {
  using namespace tavlen;
  if (test_doors::read_kill_step("TAVLEN_TEST_BRING_IN_KILL_AT"))
    bring_in::install_bring_in_step_seam(&test_doors::kill_after_step);
  static const core::CommandTable table = *core::CommandTable::make(shell::shipped_command_rows());
  return shell::run_serve(table, 0, {"bring_in_serve_door"});
}
