/*
 * Undoes the move of a folder into a workspace, provided something proves that the move took
 * place. The proof is a recent entry in the moves record or the link left near the old place, and
 * both are looked up under the move lock before the rename. Link and entry are removed only after
 * the rename has worked, so a failed attempt can be tried again with the same proof. The command
 * supplies the workspace folders from the settings and a record file that lies beside the settings
 * file.
 */
#include "bring_in/move_folder_back.h"

#include <exception>
#include <mutex>

#include "bring_in/channel_records.h"
#include "bring_in/copy_folder_in.h"
#include "bring_in/moves_record.h"
#include "bring_in/path_forms.h"
#include "core/args.h"
#include "core/state.h"
#include "platform/beneath.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/rename.h"
#include "vaults/channel_paths.h"

namespace tavlen::bring_in {

namespace {

namespace fs = std::filesystem;

// Only the direct parent counts: with the workspace folder /w, /w/a passes and /w/a/b does not.
// Both sides are made canonical, so a different spelling of the same folder still matches.
bool parent_is_one_of(const fs::path& path, const std::vector<fs::path>& folders) {
  if (!has_parent(path)) return false;
  const fs::path parent = canonical_or_given(path.parent_path());
  for (const fs::path& folder : folders) {
    if (same_components(canonical_or_given(folder), parent)) return true;
  }
  return false;
}

// The link at `link` leads to the folder at `to`.
bool link_vouches(const fs::path& link, const fs::path& to) {
  // If either path cannot be resolved, as with a link whose target is gone, the link vouches for
  // nothing.
  if (!platform::is_link(link)) return false;
  auto target = platform::canonical_path(link);
  auto folder = platform::canonical_path(to);
  return target && folder && same_components(*target, *folder);
}

}  // namespace

std::expected<void, std::string> move_folder_back(const fs::path& from, const fs::path& to,
                                                  const std::vector<fs::path>& workspace_folders,
                                                  const fs::path& record) {
  if (!parent_is_one_of(to, workspace_folders)) return std::unexpected(std::string("that folder is not directly inside a workspace's folder"));
  // A folder that has become a channel's since it arrived must stay where that channel expects it.
  if (is_synced_channel_context(to / ".context") || has_sqlite_index(to)) {
    return std::unexpected(std::string("that folder is a channel's, so it is not put back"));
  }
  std::lock_guard held(bring_in_move_lock());
  if (is_anything_at(from)) {
    return std::unexpected(std::string("something is already at the old place"));
  }
  const auto link = moved_link_name(from);
  if (!link) return std::unexpected(std::string("no old place"));
  // This has to be read before the rename, which takes the folder away from `to` and leaves the
  // link leading nowhere.
  const bool vouched = link_vouches(*link, to);

  // Entries are stored in this same form by the move, so both paths must be converted before they
  // are compared.
  const fs::path from_form = canonical_parent_path(from);
  const fs::path to_form = canonical_parent_path(to);
  std::optional<MovedEntry> chosen;
  for (const MovedEntry& entry : read_moves_record(record)) {
    if (!vaults::same_components(entry.from, from_form) || !vaults::same_components(entry.to, to_form)) continue;
    // An entry exactly as old as the window is already too old.
    if (move_entry_age(unix_seconds_now(), entry) >= kMoveWindowSeconds) continue;
    chosen = entry;
    break;
  }
  const std::string not_moved = "this app did not move that folder, so it is not put back";
  if (chosen) {
    auto id = folder_id(to);
    // The id shows that the folder at `to` is the one that was moved and not another put in its
    // place. A mismatch refuses even if the link vouches.
    if (!id || *id != chosen->id) return std::unexpected(not_moved);
  } else if (!vouched) {
    return std::unexpected(not_moved);
  }
  // The earlier look at the old place may be out of date by now; the rename itself is what refuses
  // to replace anything.
  if (auto renamed = platform::rename_no_replace(to, from); !renamed) return std::unexpected(renamed.error().message);
  // The link itself, never what it leads to, and never a folder put there meanwhile.
  if (vouched) {
    // The folder is back by now, so failing to remove the link or the entry does not turn the
    // result into an error.
    if (auto parent = platform::open_folder(link->parent_path())) {
      (void)platform::remove_file_at(parent->fd(), link->filename().native());
    }
  }
  if (chosen) (void)drop_moves_entry(record, *chosen);
  return {};
}

void bring_in_move_back_command(core::Call call, core::Managed& app) {
  auto from = core::arg<std::string>(call, "from");
  if (!from) return call.responder.error(std::move(from.error()));
  auto to = core::arg<std::string>(call, "to");
  if (!to) return call.responder.error(std::move(to.error()));
  try {
    std::vector<fs::path> folders;
    for (const auto& record : core::read_app_config(app.state.settings).workspace_folders) folders.emplace_back(record.path);
    auto settings_file = app.state.settings.folder.locate();
    if (!settings_file) return call.responder.error(std::move(settings_file.error()));
    auto back = move_folder_back(*from, *to, folders, settings_file->parent_path() / "moved-folders.json");
    if (!back) return call.responder.error("Couldn't move the folder back: " + back.error());
    call.responder.json("null");
  } catch (const std::exception& e) {
    call.responder.error(std::string("Couldn't move the folder back: ") + e.what());
  }
}

}  // namespace tavlen::bring_in
