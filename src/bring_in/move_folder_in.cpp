/*
 * Brings an outside folder into a workspace by leaving it, copying it or renaming it.
 * `choose_bring_in_way` picks the way from where the folder lies and which sync tool keeps it, and
 * the folder is taken out of the vault registry before a copy or a move begins. A move writes its
 * record first, then renames, then leaves a link for the way back, all under the lock that
 * `move_folder_back` also takes. A rename that meets another disk turns into a copy.
 */
#include "bring_in/move_folder_in.h"

#include <cstdlib>
#include <system_error>

#include "bring_in/copy_folder_in.h"
#include "bring_in/folder_size.h"
#include "bring_in/move_step_seam.h"
#include "bring_in/moves_record.h"
#include "bring_in/path_forms.h"
#include "health/sync_services.h"
#include "json/writer.h"
#include "platform/links.h"
#include "platform/rename.h"
#include "vaults/registry.h"
#include "vaults/vault_state.h"

namespace tavlen::bring_in {

namespace {

namespace fs = std::filesystem;
using Kind = MoveFailure::Kind;

// Unset and empty variables are skipped. The value is made canonical because it is compared with a
// path that already is.
bool under_onedrive(const fs::path& canonical_from) {
  for (const char* name : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    if (health::path_is_under(canonical_from, canonical_or_given(value))) return true;
  }
  return false;
}

BringInError copy_failure_answer(const MoveFailure& failure) {
  return {"Couldn't copy the folder: " + failure.text, failure.file, failure.why};
}

std::expected<ArrivalOutcome, BringInError> copy_in(const MoveInRequest& request,
                                                    const std::vector<fs::path>& left_out,
                                                    core::Managed* unregister) {
  // Space is checked before the folder is unregistered, so a refusal here changes nothing.
  if (auto refusal = check_copy_space(copy_size_of(request.from), request.space_folder)) {
    return std::unexpected(BringInError{std::move(*refusal), {}, {}});
  }
  // The pointer is null when the caller has already unregistered the folder.
  if (unregister) vaults::unregister_vault_folder(vaults::vault_state(*unregister).vault_registry, request.from);
  auto copied = copy_folder_in(request.from, request.to, left_out);
  if (!copied) return std::unexpected(copy_failure_answer(copied.error()));
  return ArrivalOutcome::copied;
}

// The move under the lock. Answers the failure to show, whose kind tells a rename across disks.
std::expected<void, MoveFailure> move_under_lock(const MoveInRequest& request) {
  std::lock_guard held(bring_in_move_lock());
  // Renaming a link would move the link alone and leave the folder it leads to behind.
  if (platform::is_link(request.from)) return std::unexpected(MoveFailure{Kind::invalid_input, "the folder is a link, not a folder", {}, {}});
  if (auto inside = is_inside_folder(request.from, request.to); !inside) return inside;
  if (is_anything_at(request.to)) return std::unexpected(MoveFailure{Kind::already_exists, "something is already there", {}, {}});
  const std::uint64_t now = unix_seconds_now();
  // The id is taken while the folder is still at its old place. `move_folder_back` later compares
  // it with the folder at the new place, which works because a rename keeps the folder itself.
  auto id = folder_id(request.from);
  if (!id) return std::unexpected(MoveFailure{Kind::system, id.error(), {}, {}});
  const MovedEntry entry{canonical_parent_path(request.from).native(), canonical_parent_path(request.to).native(),
                         *id, now};
  // A record that cannot be read stops the move instead of being replaced by a new one, which
  // would lose the entries of earlier moves.
  auto entries = read_moves_record_for_update(request.record);
  std::expected<void, std::string> written = entries ? std::expected<void, std::string>{}
                                                     : std::unexpected(entries.error());
  if (entries) {
    // Entries that are no longer live are dropped at each write, so the record does not keep
    // growing.
    std::erase_if(*entries, [&](const MovedEntry& e) { return !is_live_move_entry(now, e); });
    entries->push_back(entry);
    written = write_moves_record(request.record, *entries);
  }
  // Nothing has been moved yet. Recording first means that a stop right after the rename still
  // leaves an entry to vouch for the folder; the other order could leave a moved folder without
  // any.
  if (!written) {
    return std::unexpected(MoveFailure{
        Kind::system, "the app could not keep a record of the move, so it did not move it (" + written.error() + ")", {}, {}});
  }
  reached_bring_in_step(1);
  auto renamed = platform::rename_no_replace(request.from, request.to);
  // No move took place, so its entry is taken out again. The kind for another disk is kept apart
  // because `move_folder_in` answers it with a copy instead of an error.
  if (!renamed) {
    (void)drop_moves_entry(request.record, entry);
    return std::unexpected(MoveFailure{
        renamed.error().kind == platform::RenameFailure::OtherDisk ? Kind::other_disk : Kind::system,
        renamed.error().message, {}, {}});
  }
  reached_bring_in_step(2);
  // The move already counts as done, so a link that cannot be made is ignored and the record alone
  // vouches for the folder. Something that already has the link's name is left as it is.
  if (auto link = moved_link_name(request.from); link && !is_anything_at(*link)) {
    std::error_code ignored;
    fs::create_directory_symlink(request.to, *link, ignored);
  }
  reached_bring_in_step(3);
  return {};
}

}  // namespace

const char* arrival_outcome_text(ArrivalOutcome outcome) {
  switch (outcome) {
    case ArrivalOutcome::moved: return "moved";
    case ArrivalOutcome::copied: return "copied";
    // Leaves the switch to share the last return, which also answers for a value outside the
    // enumeration.
    case ArrivalOutcome::stays: break;
  }
  return "stays";
}

std::string write_bring_in_error(const BringInError& error) {
  json::Writer w;
  w.begin_object();
  // `file` and `why` are left out when they are not set, not written as null; `message` is always
  // there.
  if (error.file) {
    w.key("file");
    w.string(*error.file);
  }
  w.key("message");
  w.string(error.message);
  if (error.why) {
    w.key("why");
    w.string(*error.why);
  }
  w.end_object();
  return w.take();
}

BringInWay choose_bring_in_way(const fs::path& from, const fs::path& workspace,
                               const std::optional<fs::path>& home) {
  const fs::path canonical_from = canonical_or_given(from);
  // This comes first, so a folder already under the workspace stays even if a sync tool keeps it.
  if (health::path_is_under(canonical_from, canonical_or_given(workspace))) return BringInWay::stays;
  // Without a home folder only this test is skipped; the two below still run. Folders that a sync
  // tool keeps are copied, so that they are not renamed away from under it.
  if (home && health::detect_sync_service(canonical_from, canonical_or_given(*home), false)) return BringInWay::copy;
  if (under_onedrive(canonical_from)) return BringInWay::copy;
  if (health::detect_obsidian_or_git(canonical_from, home)) return BringInWay::copy;
  return BringInWay::move;
}

std::expected<ArrivalOutcome, BringInError> move_folder_in(core::Managed& app, const MoveInRequest& request) {
  switch (choose_bring_in_way(request.from, request.workspace, request.home)) {
    case BringInWay::stays: return ArrivalOutcome::stays;
    case BringInWay::copy: return copy_in(request, request.left_out, &app);
    case BringInWay::move: break;
  }
  vaults::unregister_vault_folder(vaults::vault_state(app).vault_registry, request.from);
  // The lock is released when this call returns, so a copy that follows runs without it. That copy
  // gets an empty list of left-out files, to bring over everything a rename would have, and a null
  // pointer, since the folder was unregistered above.
  auto moved = move_under_lock(request);
  if (moved) return ArrivalOutcome::moved;
  // A rename across disks becomes a copy of every file, the left-out ones included.
  if (moved.error().kind == Kind::other_disk) return copy_in(request, {}, nullptr);
  return std::unexpected(BringInError{"Couldn't move the folder: " + moved.error().text, {}, {}});
}

}  // namespace tavlen::bring_in
