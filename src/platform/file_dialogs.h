// The desktop's file dialogs, as blocking calls. The window door installs the real dialogs (GTK's
// native file chooser, run on its main thread and parented to the main window); the serve door,
// which has no window, installs dialogs that the page answers with a chooser of its own. While
// none is installed every dialog answers cancelled. Tests install dialogs of their own. Each call builds its dialog afresh with the defaults (no title, no filter)
// and changes only what its parameters name. A call copies the installed dialogs under a lock of
// its own and waits for the person without any lock, so other calls go on meanwhile. Never call
// one on the thread that runs the dialogs.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavlen::platform {

// One place a dialog answered: a local path, or the dialog's reason why the place is none.
using DialogPlace = std::expected<std::filesystem::path, std::string>;

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // A folder dialog, starting in `start` when given. None: cancelled.
  virtual std::optional<DialogPlace> pick_folder(const std::optional<std::filesystem::path>& start) = 0;
  // An open dialog that takes several files, in the order it lists them. None: cancelled.
  virtual std::optional<std::vector<DialogPlace>> pick_files() = 0;
  // A save dialog with `suggested_name` in its name field. None: cancelled.
  virtual std::optional<DialogPlace> save_file(const std::string& suggested_name) = 0;
};

// Makes `dialogs` the process's dialogs (null: none, every dialog cancelled); answers the ones
// installed before.
std::shared_ptr<FileDialogs> install_file_dialogs(std::shared_ptr<FileDialogs> dialogs);
// Makes `dialogs` the process's dialogs only while none are installed; true when it did.
bool install_file_dialogs_if_none(std::shared_ptr<FileDialogs> dialogs);

// The installed dialogs' answers, or cancelled when none is installed.
std::optional<DialogPlace> pick_folder(const std::optional<std::filesystem::path>& start = std::nullopt);
std::optional<std::vector<DialogPlace>> pick_files();
std::optional<DialogPlace> save_file(const std::string& suggested_name);

}  // namespace tavlen::platform
