// The serve door with the shipped commands and file dialogs that answer without a window, for the
// host tests of the commands that ask for a folder (TAVLEN_TEST_FOLDER_PICK, see
// support/scripted_dialogs.h). The shipped program has no such hook.
#include "core/dispatcher.h"
#include "shell/serve.h"
#include "shell/shipped_commands.h"
#include "support/scripted_dialogs.h"

int main() {
  using namespace tavlen;
  testing::install_dialogs_from_environment();
  static const core::CommandTable table = *core::CommandTable::make(shell::shipped_command_rows());
  return shell::run_serve(table, 0, {"dialog_serve_door"});
}
