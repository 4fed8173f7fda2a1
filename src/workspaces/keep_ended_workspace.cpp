/*
 * Turns a workspace's folder into one kept on this computer only, and answers the workspace along
 * with the channels that were left out. The body first proves that the folder is the keyed
 * workspace's own, then sorts the given channels, then saves the settings lists, and rewrites the
 * channel records last. A failed record write undoes both the records and the lists. The handler
 * holds the settings' write lock from the first read to the end of any roll-back, and channel
 * record locks are taken inside it.
 */
#include "workspaces/keep_ended_workspace.h"

#include <mutex>
#include <set>

#include "base/atomic_writer.h"
#include "core/args.h"
#include "core/error.h"
#include "core/state.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "workspaces/channel_record_lock.h"
#include "workspaces/disk_fault_seam.h"
#include "workspaces/folder_lists.h"
#include "workspaces/kept_records.h"
#include "workspaces/local_folder_names.h"
#include "workspaces/local_workspace_records.h"
#include "workspaces/local_workspaces.h"
#include "workspaces/workspace_folder.h"
#include "workspaces/workspace_iterators.h"
#include "workspaces/workspace_keys.h"

namespace tavlen::workspaces {

namespace {

namespace fs = std::filesystem;

// What the command answers: the workspace as read back from disk, and the given channel paths that
// were not kept, spelled as the caller sent them.
struct KeptWorkspace {
  records::LocalWorkspace workspace;
  std::vector<std::string> left;
};

std::expected<KeptWorkspace, std::string> keep_body(core::Managed& app, const records::WorkspaceKey& key,
                                                    const std::string& workspace,
                                                    const std::vector<std::string>& channel_paths) {
  core::SettingsStore& store = app.state.settings;
  const core::AppConfig config = core::read_app_config(store);
  if (!key_is_complete(key)) return std::unexpected(std::string("invalid workspace"));
  const std::vector<FolderEntry> channels = collect_folder_records(channel_paths);
  std::vector<std::string> old_local;
  for (const auto& record : config.local_workspaces) old_local.push_back(record.path);
  const std::vector<records::WorkspaceFolderRecord>& old_folders = config.workspace_folders;

  const fs::path folder(workspace);
  // Links are tested before the path is made canonical, because resolving it would hide that the
  // folder was reached through one.
  if (platform::is_link(folder)) {
    return std::unexpected(std::string("That folder is a link. A workspace is kept on this computer only in its own folder."));
  }
  if (platform::is_link(folder / ".context")) {
    return std::unexpected(
        std::string("That folder's .context is a link. A workspace is kept on this computer only in its own folder."));
  }
  if (auto kind = platform::entry_kind(folder, true); !kind || *kind != platform::EntryKind::Folder) {
    return std::unexpected(std::string("The workspace's folder is not there."));
  }
  auto canonical = platform::canonical_path(folder);
  if (!canonical) {
    return std::unexpected(core::report_io_error(core::io_error_context("read the folder", folder), canonical.error()));
  }

  bool recorded_here = false;
  // Runs through all records even after a match: a later record that puts another workspace in the
  // same folder must still refuse it.
  for (const auto& record : old_folders) {
    if (!is_same_folder(*canonical, record.path)) continue;
    if (!workspace_key_matches(key, record)) return std::unexpected(std::string("That folder is another workspace's folder."));
    recorded_here = true;
  }
  bool listed_as_local = false;
  for (const auto& path : old_local) {
    if (is_same_folder(*canonical, path)) {
      listed_as_local = true;
      break;
    }
  }
  const auto local = read_local_workspace(workspace);
  // True when the folder's local record says it syncs to another organization, or to the same one
  // on another server.
  const bool syncing_elsewhere = local && local->syncing_to &&
                                 (local->syncing_to->org_id != key.org_id ||
                                  !same_server(local->syncing_to->server, key.server));
  const auto ended = read_ended_from(folder);
  const bool ended_here = ended && ended->org_id == key.org_id && same_server(ended->server, key.server);
  if (syncing_elsewhere) return std::unexpected(std::string("That folder is another workspace kept on this computer."));
  if (!local && !recorded_here) return std::unexpected(std::string("That folder is not the workspace's folder."));
  // A matching settings record is proof enough. Without one, a local workspace passes only if the
  // ended record in its folder names this organization and server, which lets a folder through
  // whose settings record is already gone.
  if (local && !recorded_here && !ended_here) {
    return std::unexpected(std::string("That folder is another workspace kept on this computer."));
  }

  std::vector<std::string> keep;
  KeptWorkspace answer;
  std::size_t already_kept = 0;
  std::set<std::string> seen;
  for (const auto& channel : channels) {
    auto identity = platform::canonical_path(channel.path);
    // Two spellings of one folder count once. A path that cannot be resolved is compared by its
    // normalized text, so "/w/a/../b" and "/w/b" are the same.
    const fs::path same = identity ? *identity : fs::path(channel.path).lexically_normal();
    if (!seen.insert(same.native()).second) continue;
    // The order matters: a channel outside the folder is left even if it has a record, and one
    // that already has a record is counted but not written again. Only then is it asked whether
    // the channel belongs to this workspace.
    if (!channel_folder_in_workspace(channel.path, *canonical)) answer.left.push_back(channel.path);
    else if (read_context_record(channel.path, kChannelRecordFile)) ++already_kept;
    else if (channel_of_workspace(channel.path, key)) keep.push_back(channel.path);
    else answer.left.push_back(channel.path);
  }
  // Channels kept earlier are enough to go on. With two already kept and none to write, the call
  // still brings the settings up to date and answers the workspace.
  if (keep.empty() && already_kept == 0) {
    return std::unexpected(std::string("None of the workspace's channels is in its folder."));
  }

  std::vector<std::string> new_local = old_local;
  // Listed was decided on canonical paths, so a folder already listed under another spelling is
  // not added a second time.
  if (!listed_as_local) new_local.push_back(workspace);
  const std::vector<records::WorkspaceFolderRecord> new_folders = workspace_folders_without(old_folders, *canonical, key);
  // Also tells the roll-back whether there are settings to put back; unchanged lists are not saved
  // at all.
  const bool saved = new_local != old_local || new_folders != old_folders;
  if (saved) {
    if (auto done = save_workspace_lists(store, config, new_local, new_folders); !done) return std::unexpected(done.error());
  }

  // Filled through the reference by the record writes, with each file's path and earlier bytes, so
  // it is usable even when they stop halfway.
  std::vector<RollbackEntry> rollback;
  if (auto written = write_kept_records(app, keep, workspace, key, rollback); !written) {
    // Every rewritten record gets its old bytes back, then the settings their old lists; failures
    // of these writes leave what they could not restore.
    for (const auto& entry : rollback) {
      // The lock is keyed by the channel's folder, two levels above the file:
      // "ch/.context/config.json" gives "ch". It is released after each entry, so only one channel
      // is held at a time.
      auto held = lock_channel_record(entry.file.parent_path().parent_path());
      (void)base::write_file_atomically(entry.file, entry.bytes);
    }
    if (saved) (void)save_workspace_lists(store, config, old_local, old_folders);
    return std::unexpected(std::move(written.error()));
  }

  std::optional<records::LocalWorkspace> kept;
  // Read again from disk rather than put together from the values above, so the answer shows what
  // the writes really left.
  if (!injected_disk_fault(kReadKeptWorkspace, folder)) kept = read_local_workspace(workspace);
  if (!kept) return std::unexpected(std::string("The workspace could not be kept on this computer."));
  answer.workspace = std::move(*kept);
  return answer;
}

}  // namespace

std::expected<void, std::string> save_workspace_lists(core::SettingsStore& store, const core::AppConfig& config,
                                                      const std::vector<std::string>& local_workspaces,
                                                      const std::vector<records::WorkspaceFolderRecord>& folders) {
  // Both lists are replaced whole in a clone. The configuration passed in stays as it was, so the
  // roll-back can call this again with the old lists.
  core::AppConfig changed = core::clone_app_config(config);
  changed.local_workspaces.clear();
  for (const auto& path : local_workspaces) changed.local_workspaces.push_back(records::LocalWorkspaceRecord{path});
  changed.workspace_folders = folders;
  return core::save_app_config(store, changed);
}

void keep_ended_workspace_command(core::Call call, core::Managed& app) {
  auto key = core::arg<records::WorkspaceKey>(call, "key");
  if (!key) return call.responder.error(std::move(key.error()));
  auto workspace = core::arg<std::string>(call, "workspace");
  if (!workspace) return call.responder.error(std::move(workspace.error()));
  auto channels = core::arg<std::vector<std::string>>(call, "channels");
  if (!channels) return call.responder.error(std::move(channels.error()));
  std::expected<KeptWorkspace, std::string> kept;
  {
    // Covers reading the configuration as well as saving it; otherwise another holder's change
    // made in between would be overwritten by the older copy. The answer is built after the
    // release.
    std::lock_guard change(app.state.settings.config_write_lock);
    kept = keep_body(app, *key, *workspace, *channels);
  }
  if (!kept) return call.responder.error(std::move(kept.error()));
  std::string out = "{\"workspace\":" + json::write_text(kept->workspace) + ",\"left\":[";
  for (std::size_t i = 0; i < kept->left.size(); ++i) {
    if (i > 0) out += ',';
    json::append_string(out, kept->left[i]);
  }
  out += "]}";
  call.responder.json(std::move(out));
}

}  // namespace tavlen::workspaces
