/*
 * Renames a channel's folder within its parent and then makes the stored settings point to the new
 * path. The command parses its arguments and passes them to one function that first runs through
 * the refusals, then unregisters the channel, renames the folder and updates the settings; that
 * order matters, since the later steps depend on the earlier ones. Failures leave by two ways: an
 * error, or an ordinary answer with `renamed` false and a reason. The path tests compare text
 * first or look at the disk without following links, so a change of letter case is told apart from
 * a name that is taken.
 */
#include "vaults/rename_vault_folder.h"

#include <cstdio>
#include <mutex>

#include "core/args.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/rename.h"
#include "platform/utf8.h"
#include "records/vault_answers.h"
#include "vaults/channel_folder_guards.h"
#include "vaults/channel_folder_names.h"
#include "vaults/channel_folder_search.h"
#include "vaults/channel_identity_record.h"
#include "vaults/open_vault.h"
#include "vaults/registry.h"
#include "vaults/vault_state.h"
#include "vaults/vaults_root_settings.h"
#include "workspaces/workspace_folder_records.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRenameLogTarget = "desktop_lib::commands";

// Folds only A to Z, so "Current" equals "current" while bytes of multi-byte UTF-8 characters must
// match exactly.
bool ascii_equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The last component as text; empty when there is none or it is not valid UTF-8.
std::string new_folder_name(const fs::path& path) {
  auto name = workspaces::path_file_name(path);
  if (!name || !platform::is_valid_utf8(name->native())) return {};
  return name->native();
}

std::string already_beside(std::string_view name) {
  return "There is already a folder named " + std::string(name) + " beside it.";
}

// An ordinary rename, which may replace: only for a target that is the folder itself.
std::expected<void, platform::RenameError> rename_replacing(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (!error) return {};
  return std::unexpected(platform::RenameError{platform::RenameFailure::Other, error.message()});
}

// The answer carries the old path, because on every refusal the folder is still where it was.
records::FolderRename rename_refused(const std::string& path, std::string reason) {
  return {false, path, std::move(reason)};
}

// Refusals before the `unregister_vault_folder` call leave the channel registered; one after it
// finds the channel already closed, and nothing here registers it again.
std::expected<records::FolderRename, std::string> rename_vault_folder(core::Managed& app, const std::string& path_text,
                                                                      const std::string& new_text,
                                                                      const std::string& vault_id,
                                                                      const std::vector<fs::path>& others) {
  const fs::path path(path_text);
  const fs::path new_path(new_text);
  const FolderContext context = current_vaults_root(app.state.settings, path, others);
  // This copy is read without `config_write_lock` and serves only the workspace check;
  // `follow_folder_in_settings` reads the settings afresh before it writes.
  const core::AppConfig settings = core::read_app_config(app.state.settings);
  if (auto why = refuse_workspace_folder(path, recorded_workspace_folders(settings))) {
    return rename_refused(path_text, std::move(*why));
  }
  // Both ends are tested, since the target can be an app folder even when the source is not.
  for (const fs::path& folder : {path, new_path}) {
    if (auto why = check_not_app_folder(app.state, folder)) return rename_refused(path_text, std::move(*why));
  }
  const std::string name = new_folder_name(new_path);
  const auto parent = workspaces::path_parent(path);
  const auto new_parent = workspaces::path_parent(new_path);
  // Only the last component may change: "/v/a" to "/v/b" passes, while "/v/a" to "/w/b" is an
  // error, as is a path without a parent.
  if (!parent || !new_parent || !equal_as_written(*parent, *new_parent)) {
    return std::unexpected(std::string("a channel's folder is renamed in place"));
  }
  // An unchanged path is neither a rename nor a refusal: `renamed` is false and there is no
  // reason, and the channel stays open.
  if (path_text == new_text) return records::FolderRename{false, path_text, std::nullopt};
  const bool reserved = name.find('.') == std::string::npos && is_reserved_windows_name(name);
  // "current" is refused only directly inside the vaults root, in any letter case. With the root
  // at "/v", "/v/Current" is refused here and "/v/team/Current" is not; when no root is known, the
  // name is refused in every parent.
  const bool current_in_root =
      ascii_equal_folded(name, "current") && (!context.vaults_root || same_folder_path(*new_parent, *context.vaults_root));
  if (reserved || current_in_root) return rename_refused(path_text, name + " cannot be used as a folder's name.");
  // A failure here is an error, not a refusal with a reason, so the reserved names have to be
  // tested before it to get their own answer.
  if (auto why = check_channel_folder_name(name)) return std::unexpected(std::move(*why));
  // Ties the request to `vault_id`: a failed read is an error, while a read that yields no record
  // is a refusal. The record's content is not used further.
  auto record = read_channel_config(path, vault_id);
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) return rename_refused(path_text, "This folder no longer belongs to the channel.");
  if (auto why = refuse_nested_channels(path, context.vaults_root, context.home, context.channels_inside)) {
    return rename_refused(path_text, std::move(*why));
  }
  // Tested before the channel is closed, so that a name already in use does not cost the user the
  // open channel.
  if (rename_target_taken(new_path, path)) return rename_refused(path_text, already_beside(name));
  // Has to come before the rename: entries are matched by the canonical form of the old path,
  // which can no longer be resolved once the folder has moved. It also closes the channel before
  // its folder is touched.
  unregister_vault_folder(vault_state(app).vault_registry, path);
  // For "Notes" to "notes" on a case-blind disk the target already resolves to the folder itself,
  // so a rename that refuses existing targets does not fit. In the other cases the refusing form
  // protects an entry created after the test above.
  auto renamed = is_case_only_rename(new_path, path) ? rename_replacing(path, new_path)
                                                     : platform::rename_no_replace(path, new_path);
  if (!renamed) {
    // Reached when something took the name between the test and the rename; the caller gets the
    // same text as from the earlier test.
    if (renamed.error().kind == platform::RenameFailure::Exists) return rename_refused(path_text, already_beside(name));
    return rename_refused(path_text, "The folder could not be renamed (" + renamed.error().message + ").");
  }
  core::log_info(kRenameLogTarget, "[vault] renamed a vault's folder to follow its name");
  follow_folder_in_settings(app.state.settings, path, new_path);
  return records::FolderRename{true, new_text, std::nullopt};
}

}  // namespace

// "/v/a//" becomes "/v/a", and a path made only of separators, such as "/", becomes empty.
std::string trim_trailing_separators(const fs::path& path) {
  std::string text = path.native();
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

// The text comparison comes first, so equal paths match even when no folder exists there; the
// canonical forms are needed only when the texts differ.
bool same_folder_path(const fs::path& a, const fs::path& b) {
  return platform::lossy_utf8(trim_trailing_separators(a)) == platform::lossy_utf8(trim_trailing_separators(b)) ||
         same_canonical_path(a, b);
}

// A look that fails counts as taken, so an entry that cannot be examined is never treated as a
// free name.
bool rename_target_taken(const fs::path& new_path, const fs::path& old_path) {
  auto kind = platform::entry_kind(new_path, false);
  if (kind && *kind == platform::EntryKind::Missing) return false;
  if (!kind || *kind == platform::EntryKind::Link) return true;
  return !same_canonical_path(old_path, new_path);
}

// A failed look answers false here, which sends the caller to the rename that does not replace.
bool is_case_only_rename(const fs::path& new_path, const fs::path& old_path) {
  auto kind = platform::entry_kind(new_path, false);
  if (!kind || *kind == platform::EntryKind::Missing || *kind == platform::EntryKind::Link) return false;
  return same_canonical_path(old_path, new_path);
}

void follow_folder_in_settings(core::SettingsStore& store, const fs::path& old_folder, const fs::path& new_folder) {
  // The lock spans read, change and save, so a settings change made by another holder of this lock
  // in between is not overwritten.
  std::lock_guard change(store.config_write_lock);
  core::AppConfig config = core::read_app_config(store);
  const std::string new_text = platform::path_text_lossy(new_folder);
  const std::string new_name = platform::path_text_lossy(workspaces::path_file_name(new_folder).value_or(fs::path()));
  for (auto& row : config.recent_vaults) {
    // With "/v/a" renamed to "/v/b", a row at "/v/a" gets the new path and the name "b"; a row at
    // "/v/a/sub" becomes "/v/b/sub" and keeps its name. Rows elsewhere give no rebased path and
    // are skipped.
    auto rebased = workspaces::rebase_path(row.path, old_folder, new_folder);
    if (!rebased) continue;
    row.path = std::move(*rebased);
    if (row.path == new_text) row.name = new_name;
  }
  if (config.last_vault) {
    if (auto rebased = workspaces::rebase_path(*config.last_vault, old_folder, new_folder)) {
      config.last_vault = std::move(*rebased);
    }
  }
  // The folder has already moved by now, so a failed save cannot turn the answer into a failed
  // rename.
  if (auto saved = core::save_app_config(store, config); !saved) {
    core::log_warn(kRenameLogTarget, "[vault] a vault's folder was renamed, but the settings could not be saved: " + saved.error());
  }
}

std::vector<fs::path> others_as_paths(const std::optional<std::vector<std::string>>& others) {
  std::vector<fs::path> paths;
  for (const auto& other : others.value_or(std::vector<std::string>{})) paths.emplace_back(other);
  return paths;
}

// Arguments are checked in turn and the first bad one ends the call with its error, before
// anything is closed or renamed. A refusal is sent as a normal JSON answer, not through `error`.
void rename_vault_folder_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  auto new_path = core::arg<std::string>(call, "newPath");
  if (!new_path) return call.responder.error(std::move(new_path.error()));
  if (auto absolute = platform::require_absolute(*new_path); !absolute) return call.responder.error(std::move(absolute.error()));
  auto vault_id = core::arg<std::string>(call, "vaultId");
  if (!vault_id) return call.responder.error(std::move(vault_id.error()));
  auto others = core::arg<std::optional<std::vector<std::string>>>(call, "others");
  if (!others) return call.responder.error(std::move(others.error()));
  auto answer = rename_vault_folder(app, *path, *new_path, *vault_id, others_as_paths(*others));
  if (!answer) return call.responder.error(std::move(answer.error()));
  call.responder.json(records::answer_folder_rename(std::move(*answer)));
}

}  // namespace tavlen::vaults
