// The serve door with the shipped commands and the rename's fault seam switched on: with
// TAVLEN_TEST_RENAME_KILL_AT=N the process kills itself with SIGKILL right after step N of a
// workspace-folder rename, for the crash test of the rename journal.
#include "core/dispatcher.h"
#include "kill_at_step.h"
#include "shell/serve.h"
#include "shell/shipped_commands.h"
#include "workspaces/rename_workspace_folder.h"

int main() {
  using namespace tavlen;
  if (test_doors::read_kill_step("TAVLEN_TEST_RENAME_KILL_AT"))
    workspaces::install_rename_step_seam(&test_doors::kill_after_step);
  static const core::CommandTable table = *core::CommandTable::make(shell::shipped_command_rows());
  return shell::run_serve(table, 0, {"workspace_folders_serve_door"});
}
