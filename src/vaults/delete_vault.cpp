/*
 * Moves a channel's folder, or only its `.context`, to the Bin. Both commands read their
 * arguments, run their checks, close the folder's channels in the registry and only then move
 * anything, so a refusal leaves the disk and the registry as they were. `delete_vault` explains
 * each refusal in an error, whereas `bin_vault_context` answers false when the context is not one
 * it may take. After a successful move, `delete_vault` also announces the closed channels and
 * tidies the settings.
 */
#include "vaults/delete_vault.h"

#include "core/args.h"
#include "core/state.h"
#include "json/reader.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/trash.h"
#include "vaults/brought_in_state.h"
#include "vaults/channel_folder_guards.h"
#include "vaults/channel_folder_search.h"
#include "vaults/channel_identity_record.h"
#include "vaults/open_vault.h"
#include "vaults/recent_vaults.h"
#include "vaults/registry.h"
#include "vaults/vault_state.h"
#include "vaults/vaults_root_settings.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;

std::string not_binned(std::string_view reason) {
  return "This folder was not moved to the Bin. " + std::string(reason);
}

// Works on the text alone. `/` has an empty relative path, so no other character is found and the
// answer is true; `/home` gives `home`, whose first letter makes it false. An empty path also
// answers true.
bool is_filesystem_root(const fs::path& path) {
  return path.relative_path().native().find_first_not_of('/') == std::string::npos;
}

bool context_belongs_to(const json::Value& record, std::string_view vault_id) {
  // A missing, null or empty `serverVaultId` falls through to `detachedFrom`. A non-empty one
  // settles the matter alone, so a record bound to another channel does not match through an old
  // detachment.
  if (const json::Value* id = record.find("serverVaultId"); id != nullptr && !id->is_null()) {
    if (!id->is_string()) return false;
    if (!id->as_string()->empty()) return *id->as_string() == vault_id;
  }
  const json::Value* detached = record.find("detachedFrom");
  const json::Value* from = detached == nullptr ? nullptr : detached->find("vaultId");
  return from != nullptr && from->as_string() == vault_id;
}

namespace {

std::expected<void, std::string> delete_vault(core::Managed& app, const std::string& path_text,
                                              const std::vector<fs::path>& others, bool go_ahead) {
  const fs::path path(path_text);
  const FolderContext context = current_vaults_root(app.state.settings, path, others);
  if (auto refused = refuse_workspace_folder(path, recorded_workspace_folders(core::read_app_config(app.state.settings)))) {
    return std::unexpected(std::move(*refused));
  }
  if (auto kind = platform::entry_kind(path, true); !kind || *kind != platform::EntryKind::Folder) {
    return std::unexpected(std::string("selected path is not a folder"));
  }
  if (is_filesystem_root(path)) return std::unexpected(std::string("refusing to delete a filesystem root"));
  // `go_ahead` waives only this check; the nesting and program folder checks below still apply. An
  // unreadable record is refused like the user's own folder, so doubt keeps the folder.
  if (!go_ahead) {
    switch (read_brought_in_state(path)) {
      case BroughtInState::own:
        return std::unexpected(not_binned("This is your own folder that you brought in."));
      case BroughtInState::unknown:
        return std::unexpected(not_binned("Its record could not be read, so the folder is kept."));
      case BroughtInState::free:
        break;
    }
  }
  if (auto refused = refuse_nested_channels(path, context.vaults_root, context.home, context.channels_inside)) {
    return std::unexpected(not_binned(*refused));
  }
  // The program's own folders are never binned, whatever the checks above made of them.
  if (auto refused = check_not_app_folder(app.state, path)) return std::unexpected(std::move(*refused));
  VaultState& vaults = vault_state(app);
  // The channels are closed before the move. The returned list is kept because the events below
  // need each channel's key and root after the registry has let them go.
  const std::vector<RemovedVault> closed = unregister_vault_folder(vaults.vault_registry, path);
  // A failed move does not reopen the channels, which is why the message asks the user to do so.
  // No event is sent and the recent list stays unchanged.
  if (auto moved = platform::move_to_trash(path); !moved) {
    return std::unexpected("could not move to the Bin: " + moved.error() +
                           ". The channel was closed; open it again to go on.");
  }
  if (vaults.vault_events) {
    for (const auto& removed : closed) {
      vaults.vault_events->emit_vault_folder_gone(removed.key, platform::path_text_lossy(removed.root));
    }
  }
  // The settings are tidied last, so a folder that could not be moved stays in the recent list.
  // The result of this step becomes the result of the whole deletion.
  return forget_recent_folder(app.state.settings, path_text);
}

}  // namespace

void delete_vault_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  auto others = core::arg<std::optional<std::vector<std::string>>>(call, "others");
  if (!others) return call.responder.error(std::move(others.error()));
  auto go_ahead = core::arg<std::optional<bool>>(call, "goAhead");
  if (!go_ahead) return call.responder.error(std::move(go_ahead.error()));
  std::vector<fs::path> other_folders;
  // A missing `others` becomes an empty list, and a missing `goAhead` below counts as false, so
  // the brought-in check runs unless the page waives it.
  for (const auto& other : others->value_or(std::vector<std::string>{})) other_folders.emplace_back(other);
  if (auto deleted = delete_vault(app, *path, other_folders, go_ahead->value_or(false)); !deleted) {
    return call.responder.error(std::move(deleted.error()));
  }
  call.responder.json("null");
}

void bin_vault_context_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  auto vault_id = core::arg<std::string>(call, "vaultId");
  if (!vault_id) return call.responder.error(std::move(vault_id.error()));
  const fs::path folder(*path);
  if (check_not_app_folder(app.state, folder)) return call.responder.json("false");
  const fs::path context = folder / ".context";
  auto kind = platform::entry_kind(context, false);
  // The kind is read without following links, so a `.context` that is a link is left alone.
  if (!kind || *kind != platform::EntryKind::Folder || !is_app_context(context)) return call.responder.json("false");
  auto bytes = read_file_if_present(context / "config.json");
  // The first test covers a failed read, the second a missing file. Either way the owner is
  // unknown and the folder stays.
  if (!bytes || !*bytes) return call.responder.json("false");
  auto record = json::parse(**bytes);
  if (!record || !record->is_object() || !context_belongs_to(*record, *vault_id)) return call.responder.json("false");
  unregister_vault_folder(vault_state(app).vault_registry, folder);
  if (auto moved = platform::move_to_trash(context); !moved) {
    return call.responder.error("could not move to the Bin: " + moved.error());
  }
  call.responder.json("true");
}

}  // namespace tavlen::vaults
