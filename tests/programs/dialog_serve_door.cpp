// The serve door with the shipped commands and file dialogs that answer without a window, for the
// host tests of the commands that ask for a folder. TAVLEN_TEST_FOLDER_PICK holds the folder
// dialog's answer: unset, empty or "cancel" (cancelled), a folder path, or "not-a-path:" followed
// by the dialog's reason for a place that is no local folder. The shipped program has no such hook.
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/dispatcher.h"
#include "shell/serve.h"
#include "shell/shipped_commands.h"
#include "support/scripted_dialogs.h"

int main() {
  using namespace tavlen;
  constexpr std::string_view kNotAPath = "not-a-path:";
  auto dialogs = std::make_shared<testing::ScriptedDialogs>();
  const char* answer = std::getenv("TAVLEN_TEST_FOLDER_PICK");
  const std::string_view text = answer == nullptr ? "" : answer;
  if (text.starts_with(kNotAPath)) {
    dialogs->folder = std::unexpected(std::string(text.substr(kNotAPath.size())));
  } else if (!text.empty() && text != "cancel") {
    dialogs->folder = std::filesystem::path(text);
  }
  platform::install_file_dialogs(dialogs);
  static const core::CommandTable table = *core::CommandTable::make(shell::shipped_command_rows());
  return shell::run_serve(table, 0, {"dialog_serve_door"});
}
