/*
 * Turns recorded folder paths into workspace descriptions by reading the disk. A folder must first
 * have a readable mark; then its channels are listed and sorted, and its immediate subfolders are
 * scanned again for the two counts. Both counts depend on the sync target, so that has to be read
 * before them. The command at the end passes the settings' records through the same reader and
 * answers with JSON.
 */
#include "workspaces/local_workspaces.h"

#include <algorithm>
#include <filesystem>

#include "base/unicode_text.h"
#include "platform/beneath.h"
#include "platform/links.h"
#include "platform/utf8.h"
#include "platform/walk.h"
#include "core/settings.h"
#include "core/state.h"
#include "json/record.h"
#include "workspaces/local_workspace_records.h"
#include "workspaces/workspace_iterators.h"

namespace tavlen::workspaces {

namespace {

// Listing through the opened folder's descriptor ties the result to that folder, even if its path
// changes meanwhile. Either failure gives none, which the two counters below turn into zero.
std::optional<std::vector<platform::ListedEntry>> list(const std::filesystem::path& folder) {
  auto opened = platform::open_folder(folder);
  if (!opened) return std::nullopt;
  auto listing = platform::list_folder_at(opened->fd());
  if (!listing) return std::nullopt;
  return std::move(*listing);
}

// Folders that are not links; the listing reads kinds without following links.
std::vector<std::string> real_subfolders(const std::vector<platform::ListedEntry>& listing) {
  std::vector<std::string> out;
  for (const auto& entry : listing) {
    if (entry.kind == platform::EntryKind::Folder) out.push_back(entry.name);
  }
  return out;
}

// Both fields must be strings, the organization must equal the target's exactly, and the vault id
// must not be empty. An absent record or a value of another type gives false, not an error.
bool is_synced_record(const std::optional<json::Value>& value, const records::SyncingTo& target) {
  if (!value || !value->is_object()) return false;
  const json::Value* organization = value->find("organizationId");
  const json::Value* vault = value->find("serverVaultId");
  if (!organization || !vault) return false;
  auto org = organization->as_string();
  auto id = vault->as_string();
  return org && *org == target.org_id && id && !id->empty();
}

std::size_t count_synced(const std::filesystem::path& folder, const records::SyncingTo& target) {
  auto listing = list(folder);
  if (!listing) return 0;
  std::size_t count = 0;
  for (const auto& name : real_subfolders(*listing)) {
    const std::filesystem::path channel = folder / name;
    // A `.context` that is itself a link is passed over, so a record kept elsewhere adds nothing
    // to the count.
    if (platform::is_link(channel / ".context")) continue;
    if (is_synced_record(read_channel_config_value(channel), target)) ++count;
  }
  return count;
}

// Counts subfolders that have a config file but neither a readable channel record nor a synced
// record for the target. Take three with a config file: one with a channel record, one synced to
// the target, one synced elsewhere. The result is 1, or 2 when there is no target.
std::size_t count_unsettled(const std::filesystem::path& folder, const std::optional<records::SyncingTo>& target) {
  auto listing = list(folder);
  if (!listing) return 0;
  std::size_t count = 0;
  for (const auto& name : real_subfolders(*listing)) {
    const std::filesystem::path channel = folder / name;
    // Links are followed here, so a `config.json` reached through one still counts as a file.
    auto kind = platform::entry_kind(channel / ".context" / "config.json", true);
    if (!kind || *kind != platform::EntryKind::File) continue;
    if (read_context_record(channel, kChannelRecordFile)) continue;
    if (!target || !is_synced_record(read_channel_config_value(channel), *target)) ++count;
  }
  return count;
}

}  // namespace

std::optional<records::LocalWorkspace> read_local_workspace(const std::string& folder) {
  const std::filesystem::path root(folder);
  auto mark = read_context_record(root, kWorkspaceMarkFile);
  if (!mark) return std::nullopt;
  auto listing = list_local_channels(folder);
  if (!listing) return std::nullopt;
  records::LocalWorkspace workspace;
  while (auto channel = next_local_channel(*listing)) workspace.channels.push_back(std::move(*channel));
  // The raw name breaks ties between names that differ only in case, so "beta", "Beta" and "alpha"
  // come out as "alpha", "Beta", "beta".
  std::stable_sort(workspace.channels.begin(), workspace.channels.end(),
                   [](const records::LocalChannel& a, const records::LocalChannel& b) {
                     const std::string la = base::lower_case(a.name);
                     const std::string lb = base::lower_case(b.name);
                     if (la != lb) return la < lb;
                     return a.name < b.name;
                   });
  // A name of nothing but white space counts as none and the folder's display name stands in.
  // Trimming is only for the test: the stored name is taken as it is.
  if (mark->name && !base::trim_white_space(*mark->name).empty()) {
    workspace.name = *mark->name;
  } else {
    workspace.name = path_display_string(root).name;
  }
  workspace.syncing_to = read_workspace_syncing_to(root);
  // Without a target the synced count keeps its initial value, while the unsettled count is still
  // taken.
  if (workspace.syncing_to) workspace.synced_channels = count_synced(root, *workspace.syncing_to);
  workspace.unsettled_channels = count_unsettled(root, workspace.syncing_to);
  workspace.path = folder;
  return workspace;
}

// The result can be shorter than the list, so positions in the two don't correspond; `path` tells
// which record an entry came from.
std::vector<records::LocalWorkspace> read_local_workspaces(const std::vector<records::LocalWorkspaceRecord>& list) {
  std::vector<records::LocalWorkspace> out;
  for (const auto& record : list) {
    if (auto workspace = read_local_workspace(record.path)) out.push_back(std::move(*workspace));
  }
  return out;
}

void list_local_workspaces_command(core::Call call, core::Managed& app) {
  const core::AppConfig config = core::read_app_config(app.state.settings);
  call.responder.json(json::write_text(read_local_workspaces(config.local_workspaces)));
}

}  // namespace tavlen::workspaces
