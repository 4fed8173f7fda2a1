// The serve door the browser tests start: the shipped commands, the page, and the test-only pages
// built into TAVLEN_TEST_PAGES (frontend/dist-test) under /test/…, with the shipped security
// policy; file dialogs answer from TAVLEN_TEST_FOLDER_PICK (support/scripted_dialogs.h).
#include <cstdlib>

#include "core/dispatcher.h"
#include "shell/serve.h"
#include "shell/shipped_commands.h"
#include "shell/test_page_folder.h"
#include "support/scripted_dialogs.h"

int main() {
  using namespace tavlen;
  testing::install_dialogs_from_environment();
  if (const char* folder = std::getenv("TAVLEN_TEST_PAGES"); folder != nullptr && *folder != '\0') {
    shell::install_test_page_folder(folder);
  }
  static const core::CommandTable table = *core::CommandTable::make(shell::shipped_command_rows());
  return shell::run_serve(table, 0, {"test_pages_serve_door"});
}
