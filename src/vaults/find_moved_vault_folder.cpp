/*
 * Looks for a channel folder that is no longer at its old path, by reading the identity records of
 * folders in likely places. `places_to_search` lists those places, and the search goes through the
 * direct subfolders of each, dropping folders already accounted for and records of another channel
 * or account. It answers a path only when exactly one folder remains. Nothing is written; the
 * command only turns the answer into JSON.
 */
#include "vaults/find_moved_vault_folder.h"

#include "core/args.h"
#include "core/state.h"
#include "json/value.h"
#include "json/writer.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "vaults/channel_folder_search.h"
#include "vaults/channel_identity_record.h"
#include "vaults/rename_vault_folder.h"
#include "workspaces/workspace_folder_records.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;

namespace {

// Repeats are allowed here, as when the old folder's parent is also the vaults root; the search
// skips them.
std::vector<fs::path> places_to_search(const core::AppConfig& settings, const MovedFolderQuery& query) {
  std::vector<fs::path> places;
  if (auto parent = workspaces::path_parent(query.old_path)) places.push_back(*parent);
  if (settings.vaults_root) places.emplace_back(*settings.vaults_root);
  for (const auto& root : settings.previous_vaults_roots) places.emplace_back(root);
  for (const auto& record : settings.workspace_folders) places.emplace_back(record.path);
  for (const auto& known : query.bound) {
    if (auto parent = workspaces::path_parent(known)) places.push_back(*parent);
  }
  return places;
}

bool same_as_any(const fs::path& candidate, const std::vector<fs::path>& paths) {
  for (const auto& path : paths) {
    if (equal_as_written(candidate, path) || same_canonical_path(candidate, path)) return true;
  }
  return false;
}

// Only a stored account that differs rules a folder out. Without an account in the query, or
// without a text value in the record, the folder stays a candidate.
bool other_account(const json::Value& record, const std::optional<std::string>& account) {
  if (!account) return false;
  const json::Value* stored = record.find("accountUserId");
  return stored != nullptr && stored->is_string() && *stored->as_string() != *account;
}

}  // namespace

std::optional<fs::path> find_moved_vault_folder(const core::AppConfig& settings, const MovedFolderQuery& query) {
  // Folders the page already knows about, and the old path itself, cannot be the answer.
  std::vector<fs::path> excluded = query.others;
  excluded.insert(excluded.end(), query.bound.begin(), query.bound.end());
  excluded.push_back(query.old_path);
  std::vector<fs::path> taken;
  std::vector<fs::path> accepted;
  for (const auto& place : places_to_search(settings, query)) {
    bool seen = false;
    for (const auto& before : taken) seen = seen || equal_as_written(place, before);
    if (seen) continue;
    taken.push_back(place);
    std::error_code error;
    fs::directory_iterator entries(place, error);
    // An unreadable place ends its own loop through `error`, and the search goes on with the next
    // place.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      const std::string name = entries->path().filename().native();
      if (name.starts_with('.')) continue;
      auto kind = platform::entry_kind(entries->path(), false);
      if (!kind || *kind != platform::EntryKind::Folder) continue;
      const fs::path candidate = place / name;
      // The path comparisons come before the record is read, so excluded folders and repeats cost
      // no file read.
      if (same_as_any(candidate, excluded)) continue;
      bool again = false;
      // Places are compared only as written, so one place reached by two spellings is scanned
      // twice. Without this check its folder would be accepted twice, and a single match would
      // look like two.
      for (const auto& folder : accepted) again = again || same_canonical_path(candidate, folder);
      if (again) continue;
      auto record = read_channel_config(candidate, query.vault_id);
      if (!record || !*record || other_account(**record, query.account_user_id)) continue;
      accepted.push_back(candidate);
    }
  }
  // With no match there is nothing to offer, and with two or more, such as a folder and its copy
  // holding the same record, the right one cannot be told. Both cases answer none.
  if (accepted.size() != 1) return std::nullopt;
  return accepted.front();
}

void find_moved_vault_folder_command(core::Call call, core::Managed& app) {
  auto old_path = core::arg<std::string>(call, "oldPath");
  if (!old_path) return call.responder.error(std::move(old_path.error()));
  auto vault_id = core::arg<std::string>(call, "vaultId");
  if (!vault_id) return call.responder.error(std::move(vault_id.error()));
  auto account = core::arg<std::optional<std::string>>(call, "accountUserId");
  if (!account) return call.responder.error(std::move(account.error()));
  auto bound = core::arg<std::optional<std::vector<std::string>>>(call, "bound");
  if (!bound) return call.responder.error(std::move(bound.error()));
  auto others = core::arg<std::optional<std::vector<std::string>>>(call, "others");
  if (!others) return call.responder.error(std::move(others.error()));
  const MovedFolderQuery query{*old_path, std::move(*vault_id), std::move(*account), others_as_paths(*bound),
                               others_as_paths(*others)};
  auto found = find_moved_vault_folder(core::read_app_config(app.state.settings), query);
  if (!found) return call.responder.json("null");
  std::string answer;
  json::append_string(answer, platform::path_text_lossy(*found));
  call.responder.json(std::move(answer));
}

}  // namespace tavlen::vaults
