/*
 * Passes requests for file dialogs on to one process-wide FileDialogs object, which has to be
 * installed first; until then each request answers nullopt.
 */
#include "platform/file_dialogs.h"

#include <mutex>
#include <utility>

namespace tavlen::platform {
namespace {

std::mutex g_dialogs_mutex;
std::shared_ptr<FileDialogs> g_dialogs;  // under g_dialogs_mutex

// Hands out a copy of the pointer, so the lock is free again while a dialog runs, and the object
// lives on even if another is installed meanwhile.
std::shared_ptr<FileDialogs> installed() {
  std::lock_guard lock(g_dialogs_mutex);
  return g_dialogs;
}

}  // namespace

// Returns the one installed before, so that a caller can put it back.
std::shared_ptr<FileDialogs> install_file_dialogs(std::shared_ptr<FileDialogs> dialogs) {
  std::lock_guard lock(g_dialogs_mutex);
  return std::exchange(g_dialogs, std::move(dialogs));
}

// Test and store share one lock, so of two racing callers only the first installs its object.
bool install_file_dialogs_if_none(std::shared_ptr<FileDialogs> dialogs) {
  std::lock_guard lock(g_dialogs_mutex);
  if (g_dialogs) return false;
  g_dialogs = std::move(dialogs);
  return true;
}

std::optional<DialogPlace> pick_folder(const std::optional<std::filesystem::path>& start) {
  auto dialogs = installed();
  return dialogs ? dialogs->pick_folder(start) : std::nullopt;
}

std::optional<std::vector<DialogPlace>> pick_files() {
  auto dialogs = installed();
  return dialogs ? dialogs->pick_files() : std::nullopt;
}

std::optional<DialogPlace> save_file(const std::string& suggested_name) {
  auto dialogs = installed();
  return dialogs ? dialogs->save_file(suggested_name) : std::nullopt;
}

}  // namespace tavlen::platform
