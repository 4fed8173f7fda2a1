/*
 * Makes a new workspace folder with its first channel, lists it in the settings and answers it as
 * JSON. The handler reads the arguments and runs the body under the settings' write lock; the body
 * settles names, parent and refusals, saves the new list, and only then has the workspace folder
 * made. The folder step and the list step are separate functions that take no lock themselves.
 * Both the new list and the roll-back are saved from the same configuration, read once at the
 * start.
 */
#include "workspaces/create_local_workspace.h"

#include <mutex>
#include <system_error>

#include "core/args.h"
#include "core/error.h"
#include "core/state.h"
#include "json/record.h"
#include "json/value.h"
#include "platform/known_folders.h"
#include "platform/links.h"
#include "platform/utf8.h"
#include "workspaces/add_local_channel.h"
#include "workspaces/app_folder_guard.h"
#include "workspaces/disk_fault_seam.h"
#include "workspaces/home_dir.h"
#include "workspaces/local_folder_names.h"
#include "workspaces/local_workspace_records.h"
#include "workspaces/local_workspaces.h"
#include "workspaces/workspace_folder.h"
#include "workspaces/workspace_iterators.h"

namespace tavlen::workspaces {

namespace {

namespace fs = std::filesystem;

std::expected<records::LocalWorkspace, std::string> create_body(core::AppState& state, const std::string& parent,
                                                                const std::string& name, const std::string& channel) {
  core::SettingsStore& store = state.settings;
  const core::AppConfig config = core::read_app_config(store);
  std::optional<fs::path> home;
  if (auto found = platform::home_folder()) home = std::move(*found);
  // Collects the paths of both kinds of workspace, recorded folders and local ones, for the folder
  // choice check to hold the new folder against.
  std::vector<std::string> taken;
  for (const auto& record : config.workspace_folders) taken.push_back(record.path);
  for (const auto& workspace : read_local_workspaces(config.local_workspaces)) taken.push_back(workspace.path);
  // Serves twice: as the base of the new list and as what the roll-back saves.
  const std::vector<records::LocalWorkspaceRecord> before = config.local_workspaces;

  auto folder_name = local_folder_name(name, "workspace");
  if (!folder_name) return std::unexpected(std::move(folder_name.error()));
  // Only the verdict is used here; the channel text itself goes on unchanged. Checking it now
  // refuses a bad channel name before the settings or the disk change.
  if (auto checked = local_folder_name(channel, "channel"); !checked) return std::unexpected(std::move(checked.error()));
  // The default folder for channels is made on first use; any other parent must be there.
  if (auto made = make_default_channels_folder(parent, config); !made) return std::unexpected(std::move(made.error()));
  // A kind that cannot be read, a missing parent and a parent that is not a folder all get the
  // same refusal.
  if (auto kind = platform::entry_kind(parent, true); !kind || *kind != platform::EntryKind::Folder) {
    return std::unexpected(std::string("The folder it would go in is not there. Choose a folder that is, or connect the disk."));
  }
  auto folder = free_folder_name(parent, *folder_name);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (auto refused = check_workspace_folder_choice(*folder, home, {}, taken)) return std::unexpected(std::move(*refused));
  if (auto refused = check_not_app_folder(state, *folder)) return std::unexpected(std::move(*refused));
  const records::LocalChannel shown = path_display_string(*folder);
  // The name shown for the path wins; the checked folder name stands in when that is empty.
  const std::string workspace_name = shown.name.empty() ? *folder_name : shown.name;

  std::vector<records::LocalWorkspaceRecord> list;
  // An old entry with the same path is dropped, so the new one stands once and last: A, W, B
  // becomes A, B, W.
  for (const auto& record : before) {
    if (record.path != shown.path) list.push_back(record);
  }
  list.push_back(records::LocalWorkspaceRecord{shown.path});
  if (auto saved = save_local_workspace_list(store, config, list); !saved) return std::unexpected(std::move(saved.error()));

  auto first = make_local_workspace_folder(*folder, workspace_name, channel);
  if (!first) {
    // The settings go back as they were; what was made on disk stays, unlisted.
    (void)save_local_workspace_list(store, config, before);
    return std::unexpected(std::move(first.error()));
  }
  return records::LocalWorkspace{workspace_name, shown.path, {std::move(*first)}, std::nullopt, 0, 0};
}

}  // namespace

std::expected<records::LocalChannel, std::string> make_local_workspace_folder(const fs::path& folder,
                                                                            const std::string& workspace_name,
                                                                            std::string_view channel) {
  // An injected error skips the real call and is reported through the same branch as a real one.
  std::error_code error = injected_disk_fault(kCreateWorkspaceFolder, folder);
  if (!error) fs::create_directories(folder, error);
  if (error) return std::unexpected(core::report_io_error(core::io_error_context("create the folder", folder), error));
  if (std::error_code fault = injected_disk_fault(kWriteWorkspaceMark, folder)) {
    return std::unexpected(core::report_io_error(
        core::io_error_context("write the file", folder / ".context" / kWorkspaceMarkFile), fault));
  }
  json::Value mark = json::Value::object();
  mark.set("keptOnThisComputer", true);
  mark.set("name", workspace_name);
  // The mark comes before the channel, so a failure here returns with no channel made in an
  // unmarked folder.
  if (auto written = write_context_record(folder, kWorkspaceMarkFile, mark); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return make_local_channel(folder, channel);
}

std::expected<void, std::string> save_local_workspace_list(core::SettingsStore& store, const core::AppConfig& config,
                                                           const std::vector<records::LocalWorkspaceRecord>& list) {
  // Changes a clone, so the caller's configuration keeps its old values and can be passed in again
  // for a roll-back. The list replaces the stored one whole; nothing is merged.
  core::AppConfig changed = core::clone_app_config(config);
  changed.local_workspaces = list;
  return core::save_app_config(store, changed);
}

void create_local_workspace_command(core::Call call, core::Managed& app) {
  auto parent = core::arg<std::string>(call, "parent");
  if (!parent) return call.responder.error(std::move(parent.error()));
  auto name = core::arg<std::string>(call, "name");
  if (!name) return call.responder.error(std::move(name.error()));
  auto channel = core::arg<std::string>(call, "channel");
  if (!channel) return call.responder.error(std::move(channel.error()));
  // Declared outside the locked block so that the result outlives the lock and the answer is sent
  // after its release.
  std::expected<records::LocalWorkspace, std::string> made;
  {
    std::lock_guard change(app.state.settings.config_write_lock);
    made = create_body(app.state, *parent, *name, *channel);
  }
  if (!made) return call.responder.error(std::move(made.error()));
  call.responder.json(json::write_text(*made));
}

}  // namespace tavlen::workspaces
