/*
 * Moves the `.context` folders of leftover channels inside a folder to the Bin and answers how
 * many went. It refuses an unsuitable folder, walks it for channel records, decides which are
 * live, tests each find again, and only then moves them. One live channel inside stops the whole
 * call, and up to the last loop nothing on disk has changed. That loop does not undo earlier
 * moves, so its error tells how far it came.
 */
#include "bring_in/clear_bring_in_leftovers.h"

#include <exception>

#include "bring_in/bring_in_check.h"
#include "bring_in/census_walk.h"
#include "bring_in/channel_records.h"
#include "bring_in/leftover_records.h"
#include "bring_in/path_forms.h"
#include "core/args.h"
#include "core/state.h"
#include "platform/known_folders.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/trash.h"
#include "vaults/channel_folder_guards.h"
#include "vaults/open_vault.h"
#include "vaults/registry.h"
#include "vaults/vault_state.h"
#include "workspaces/local_workspace_records.h"

namespace tavlen::bring_in {

namespace {

namespace fs = std::filesystem;

// Holds the registry's lock for this one lookup, so it is free again when
// `unregister_vault_folder` is handed the same registry.
bool is_open_channel(core::Managed& app, const fs::path& folder) {
  auto registry = vaults::vault_state(app).vault_registry.lock();
  return vaults::resolve_vault_key(*registry, folder.native()).has_value();
}

// A record that can be read is enough; its content is not looked at.
bool is_kept_here(const fs::path& folder) {
  return workspaces::read_context_record(folder, workspaces::kChannelRecordFile).has_value();
}

// A failed look counts as no, and links are not followed, so a link to a folder is not one.
bool is_real_folder(const fs::path& path) {
  auto kind = platform::entry_kind(path, false);
  return kind && *kind == platform::EntryKind::Folder;
}

}  // namespace

std::expected<std::uint64_t, std::string> clear_bring_in_leftovers(core::Managed& app, const fs::path& path,
                                                                   const std::vector<fs::path>& given) {
  // The vaults root, the recent channels and the workspace folders all come from this one read, so
  // they agree with each other.
  const core::AppConfig settings = core::read_app_config(app.state.settings);
  const std::optional<fs::path> vaults_root = settled_vaults_root(settings);
  std::optional<fs::path> home;
  if (auto found = platform::home_folder()) home = std::move(*found);
  std::vector<fs::path> known;
  for (const auto& recent : settings.recent_vaults) known.emplace_back(recent.path);
  // The caller's folders are added to the recent ones and do not replace them, so a short or empty
  // list cannot hide a channel the settings know.
  known.insert(known.end(), given.begin(), given.end());

  if (auto refusal = vaults::refuse_workspace_folder(path, vaults::recorded_workspace_folders(settings))) {
    return std::unexpected(std::move(*refusal));
  }
  auto canonical = platform::canonical_path(path);
  if (!canonical) return std::unexpected(std::string("There is no folder there."));
  if (auto reason = check_leftovers_folder(*canonical, vaults_root, home, known)) {
    return std::unexpected("This folder cannot be cleared. " + *reason);
  }
  // Brought to the same plain form as the entries below, because the two are compared as strings.
  std::vector<std::string> plain_known;
  for (const fs::path& folder : known) plain_known.push_back(canonical_plain_path(folder));

  // Only the finds are used; the counts are dropped. The entry limit holds here too, so a folder
  // too large to check is refused before anything moves.
  auto walked = census_walk(*canonical, kCensusEntryLimit, true, nullptr);
  if (!walked) return std::unexpected(std::move(walked.error()));
  std::vector<records::InTheWay> found = std::move(walked->found);
  for (records::InTheWay& entry : found) {
    // The flag is only raised in this loop: what the walk found live stays live.
    if (entry.live) continue;
    const std::string plain = canonical_plain_path(entry.path);
    for (const std::string& folder : plain_known) {
      if (folder == plain) {
        // Being known does not make a folder live by itself; it must also have an index database.
        // If it has none, the tests after this loop can still keep it.
        entry.live = has_sqlite_index(entry.path);
        break;
      }
    }
    // A channel open here or kept on this computer is never a leftover.
    if (!entry.live) entry.live = is_open_channel(app, entry.path) || is_kept_here(entry.path);
  }
  std::string unreadable;
  bool any_live = false;
  for (const records::InTheWay& entry : found) {
    if (!entry.live) continue;
    any_live = true;
    // An unreadable record can be the reason a folder counts as live, so these paths are named in
    // the message.
    if (channel_record_unreadable(entry.path)) unreadable += (unreadable.empty() ? "" : ", ") + entry.path;
  }
  if (any_live) {
    std::string message = "A channel's folder is inside it, so nothing was cleared.";
    if (!unreadable.empty()) message += " The record in " + unreadable + " cannot be read, so the folder is kept.";
    return std::unexpected(std::move(message));
  }
  const fs::path cleared = canonical_plain_path(*canonical);
  std::vector<fs::path> to_move;
  for (const records::InTheWay& entry : found) {
    const fs::path folder = entry.path;
    const fs::path context = folder / ".context";
    // The disk may have changed since the walk, so each find is tested again, and all of them
    // before the first move. The folder being cleared must not be a find itself: its own
    // `.context` stays.
    if (same_components(folder, cleared) || !is_within(folder, cleared) || !is_real_folder(context) ||
        is_synced_channel_context(context) || !is_app_context(context)) {
      return std::unexpected(std::string("A folder inside it changed while it was being checked, so nothing was cleared."));
    }
    to_move.push_back(context);
  }
  std::uint64_t moved = 0;
  for (const fs::path& context : to_move) {
    // Unregistered before the move, so the registry does not keep an entry for a folder whose
    // `.context` is already gone.
    vaults::unregister_vault_folder(vaults::vault_state(app).vault_registry, context.parent_path());
    if (auto binned = platform::move_to_trash(context); !binned) {
      // `moved` counts finished moves only: when the second of three fails, the text begins "1 of
      // 3".
      return std::unexpected(std::to_string(moved) + " of " + std::to_string(to_move.size()) +
                             " were moved to the Bin before this failed: could not move to the Bin: " +
                             binned.error() + ". The rest are still in place.");
    }
    ++moved;
  }
  // Zero is a success too: the walk found nothing to clear.
  return moved;
}

void clear_bring_in_leftovers_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  auto known = core::arg<std::vector<std::string>>(call, "known");
  if (!known) return call.responder.error(std::move(known.error()));
  try {
    std::vector<fs::path> given(known->begin(), known->end());
    auto cleared = clear_bring_in_leftovers(app, *path, given);
    if (!cleared) return call.responder.error(std::move(cleared.error()));
    call.responder.json(std::to_string(*cleared));
  } catch (const std::exception& e) {
    call.responder.error(std::string("Couldn't clear the folder: ") + e.what());
  }
}

}  // namespace tavlen::bring_in
