/*
 * Answers the commands that record a workspace's folder and read the recorded folders back. A
 * command that takes arguments answers the first one that fails with its error and goes no
 * further. The change edits a copy of the settings, which counts only once it is saved; the
 * readers build their JSON text from a copy of their own, so a change saved meanwhile does not
 * alter an answer under way.
 */
#include "workspaces/workspace_folder_commands.h"

#include <mutex>

#include "core/args.h"
#include "core/settings.h"
#include "core/state.h"
#include "json/writer.h"
#include "platform/known_folders.h"
#include "workspaces/app_folder_guard.h"
#include "workspaces/workspace_folder.h"
#include "workspaces/workspace_folder_records.h"
#include "workspaces/workspace_keys.h"

namespace tavlen::workspaces {

namespace {

// A failed lookup becomes none and does not fail the command; the path checks then run without the
// home rules.
std::optional<std::filesystem::path> home_or_none() {
  auto home = platform::home_folder();
  if (!home) return std::nullopt;
  return std::move(*home);
}

std::string string_or_null(const std::optional<std::string>& text) {
  if (!text) return "null";
  std::string out;
  json::append_string(out, *text);
  return out;
}

}  // namespace

void set_workspace_folder_command(core::Call call, core::Managed& app) {
  auto key = core::arg<records::WorkspaceKey>(call, "key");
  if (!key) return call.responder.error(std::move(key.error()));
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  // The path rules answer first; the program's own folders are refused before anything is made.
  if (!check_workspace_folder_path(*path, home_or_none())) {
    if (auto refused = check_not_app_folder(app.state, *path)) return call.responder.error(std::move(*refused));
  }
  core::SettingsStore& store = app.state.settings;
  // Taken before the settings are read: otherwise two changes at once could both start from the
  // same list, and the later save would drop the record the earlier one added.
  std::lock_guard change(store.config_write_lock);
  core::AppConfig config = core::read_app_config(store);
  auto records = set_workspace_folder_record(config, *key, *path, home_or_none());
  if (!records) return call.responder.error(std::move(records.error()));
  config.workspace_folders = std::move(*records);
  // The folder may already have been made on disk by this point; a failed save rejects the call
  // and leaves it there.
  if (auto saved = core::save_app_config(store, config); !saved) return call.responder.error(std::move(saved.error()));
  call.responder.json("null");
}

void list_workspace_folders_command(core::Call call, core::Managed& app) {
  const core::AppConfig config = core::read_app_config(app.state.settings);
  std::string out = "[";
  for (const auto& record : config.workspace_folders) {
    // A size above 1 means a path already follows the bracket, since even an empty path adds its
    // quotes. No records give [].
    if (out.size() > 1) out += ',';
    json::append_string(out, record.path);
  }
  out += ']';
  call.responder.json(std::move(out));
}

void get_workspace_folder_command(core::Call call, core::Managed& app) {
  auto key = core::arg<records::WorkspaceKey>(call, "key");
  if (!key) return call.responder.error(std::move(key.error()));
  auto home = home_or_none();
  const core::AppConfig config = core::read_app_config(app.state.settings);
  call.responder.json(string_or_null(recorded_workspace_folder(config.workspace_folders, *key, home)));
}

void get_workspace_folder_name_command(core::Call call, core::Managed& app) {
  auto key = core::arg<records::WorkspaceKey>(call, "key");
  if (!key) return call.responder.error(std::move(key.error()));
  const core::AppConfig config = core::read_app_config(app.state.settings);
  auto home = home_or_none();
  if (!recorded_workspace_folder(config.workspace_folders, *key, home)) return call.responder.json("null");
  for (const auto& record : config.workspace_folders) {
    if (!workspace_key_matches(*key, record)) continue;
    // The search ends at the key's first record either way: when its name is missing or blank the
    // answer is null, and later records of the key are not tried.
    if (!record.org_name || is_blank(*record.org_name)) break;
    return call.responder.json(string_or_null(record.org_name));
  }
  call.responder.json("null");
}

}  // namespace tavlen::workspaces
