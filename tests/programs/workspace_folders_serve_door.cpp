// The serve door with the shipped commands and the rename's fault seam switched on: with
// TAVLEN_TEST_RENAME_KILL_AT=N the process kills itself with SIGKILL right after step N of a
// workspace-folder rename, for the crash test of the rename journal.
#include <signal.h>

#include <cstdlib>
#include <string>

#include "core/dispatcher.h"
#include "shell/serve.h"
#include "shell/shipped_commands.h"
#include "workspaces/rename_workspace_folder.h"

namespace {

int kill_at = 0;

void kill_after(int step) {
  if (step == kill_at) raise(SIGKILL);
}

}  // namespace

int main() {
  using namespace tavlen;
  if (const char* at = std::getenv("TAVLEN_TEST_RENAME_KILL_AT")) kill_at = std::atoi(at);
  if (kill_at > 0) workspaces::install_rename_step_seam(&kill_after);
  static const core::CommandTable table = *core::CommandTable::make(shell::shipped_command_rows());
  return shell::run_serve(table, 0, {"workspace_folders_serve_door"});
}
