/*
 * Moves a channel's folder under a new parent, or tells beforehand whether that would work. Both
 * commands read the same arguments and run the same `check_move`, which ends in go ahead,
 * unchanged or refused. Only the move command carries on to `move_checked`, which closes the
 * channel, tries the rename under one name after another and then points the settings at the new
 * place. A refusal travels as the `reason` of an ordinary answer; the command fails only for bad
 * arguments or an identity record that cannot be read.
 */
#include "vaults/move_vault_folder.h"

#include "base/unicode_text.h"
#include "core/args.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "vaults/channel_folder_guards.h"
#include "vaults/channel_folder_names.h"
#include "vaults/channel_folder_search.h"
#include "vaults/channel_identity_record.h"
#include "vaults/open_vault.h"
#include "vaults/registry.h"
#include "vaults/rename_vault_folder.h"
#include "vaults/vault_state.h"
#include "vaults/vaults_root_settings.h"
#include "workspaces/workspace_folder.h"
#include "workspaces/workspace_folder_records.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMoveLogTarget = "desktop_lib::commands";
// Numbers start at 2 because the first try uses the plain name, so a move makes at most 99 tries.
constexpr int kLastNumber = 99;

// UTF-8 bytes after the first of a character have the bits 10xxxxxx. In "é" (C3 A9), A9 & C0 is
// 80, a continuation, while C3 & C0 is C0, a start.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Refuses "." and ".." parts as well as relative paths. It has to see the path as sent, since
// making it canonical would resolve those parts away.
bool plain_absolute(const fs::path& path) {
  if (!path.is_absolute()) return false;
  for (const auto& part : path) {
    if (part == "." || part == "..") return false;
  }
  return true;
}

// What the checks decided: go ahead (with the canonical new parent and the folder's name), already
// there, or a refusal text.
struct Checked {
  // `reason` is filled only for `refused`; `new_parent` and `name` only for `go_ahead`.
  enum class Kind { go_ahead, unchanged, refused } kind = Kind::go_ahead;
  std::string reason;
  fs::path new_parent;
  std::string name;
};

Checked move_refusal(std::string reason) { return {Checked::Kind::refused, std::move(reason), {}, {}}; }

struct MoveArgs {
  std::string path;
  std::string new_parent;
  std::string vault_id;
  std::vector<fs::path> others;
};

// Stops at the first argument that cannot be read; `others` may be left out.
std::expected<MoveArgs, std::string> read_move_args(core::Call& call) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto new_parent = core::arg<std::string>(call, "newParent");
  if (!new_parent) return std::unexpected(std::move(new_parent.error()));
  auto vault_id = core::arg<std::string>(call, "vaultId");
  if (!vault_id) return std::unexpected(std::move(vault_id.error()));
  auto others = core::arg<std::optional<std::vector<std::string>>>(call, "others");
  if (!others) return std::unexpected(std::move(others.error()));
  return MoveArgs{std::move(*path), std::move(*new_parent), std::move(*vault_id), others_as_paths(*others)};
}

// The check list shared by the dry run and the move; fails only when the identity record cannot
// be read.
std::expected<Checked, std::string> check_move(core::Managed& app, const MoveArgs& args) {
  const fs::path path(args.path);
  const fs::path asked_parent(args.new_parent);
  const FolderContext context = current_vaults_root(app.state.settings, path, args.others);
  const std::vector<fs::path> own_folders = *app.state.app_folders.lock();
  const core::AppConfig settings = core::read_app_config(app.state.settings);
  if (auto refused = refuse_workspace_folder(path, recorded_workspace_folders(settings))) {
    return move_refusal(std::move(*refused));
  }
  if (auto refused = check_not_app_folder(app.state, path)) return move_refusal(std::move(*refused));
  if (!plain_absolute(asked_parent)) return move_refusal("The folder you chose is not a plain path for a channel's folder.");
  auto new_parent = platform::canonical_path(asked_parent);
  if (!new_parent) return move_refusal("The folder you chose is not there.");
  // `canonical_path` shows only that something is there; it may be a file.
  if (auto kind = platform::entry_kind(*new_parent, true); !kind || *kind != platform::EntryKind::Folder) {
    return move_refusal("What you chose is not a folder.");
  }
  auto name = workspaces::path_file_name(path);
  // The name goes back to the page as text and is used to build numbered names, so it must be
  // valid UTF-8.
  if (!name || !platform::is_valid_utf8(name->native())) {
    return move_refusal("This channel's folder has no name the app can move.");
  }
  if (auto refused = check_channel_folder_name(name->native())) return move_refusal(std::move(*refused));
  // The new parent is canonical, so the folder is made canonical as well; otherwise a link in its
  // path could hide that the parent lies inside it. If that fails, the path is compared as sent.
  const fs::path folder = platform::canonical_path(path).value_or(path);
  if (workspaces::path_lies_in(*new_parent, folder)) return move_refusal("A channel's folder can't go inside itself.");
  // A move to where the folder already is ends here, before the hidden-folder, nesting and
  // identity checks, so a channel that already sits in a hidden folder gets "unchanged" and not a
  // refusal.
  if (auto parent = workspaces::path_parent(path)) {
    if (auto canonical = platform::canonical_path(*parent); canonical && equal_as_written(*canonical, *new_parent)) {
      return Checked{Checked::Kind::unchanged, {}, {}, {}};
    }
  }
  // Both forms are tested, because a link with a visible name can lead into a hidden folder, and a
  // hidden link can lead to a visible one.
  if (has_hidden_component(*new_parent) || has_hidden_component(asked_parent)) {
    return move_refusal("A channel's folder can't go inside a hidden folder, one whose name starts with a dot.");
  }
  // The list covers the channel folders the program knows about; the walk up the disk also finds
  // ones that are not on it.
  if (inside_listed_channel_folder(*new_parent, context.channels_inside) || inside_channel_folder_on_disk(*new_parent)) {
    return move_refusal("That folder is inside another channel's folder. Choose a folder outside it.");
  }
  // Three outcomes: an unreadable record fails the command, no matching record means the folder is
  // not this channel's and is refused, and a match goes on.
  auto record = read_channel_config(path, args.vault_id);
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) return move_refusal("This folder no longer belongs to the channel.");
  if (auto refused = refuse_nested_channels(path, context.vaults_root, context.home, context.channels_inside)) {
    return move_refusal(std::move(*refused));
  }
  // Tests the full target under the folder's present name, the first one `move_checked` will try.
  if (auto refused = check_vault_move_target(*new_parent / *name, settings, own_folders, context.vaults_root)) {
    return move_refusal(std::move(*refused));
  }
  return Checked{Checked::Kind::go_ahead, {}, std::move(*new_parent), name->native()};
}

// Closes the channel, then moves the folder under the first free name; the channel stays closed
// whatever the renames do.
FolderMove move_checked(core::Managed& app, const MoveArgs& args, const Checked& checked) {
  const fs::path path(args.path);
  // Closing comes before the first rename, so the channel is not in use while its folder changes
  // place.
  unregister_vault_folder(vault_state(app).vault_registry, path);
  for (int n = 1; n <= kLastNumber; ++n) {
    const std::string candidate = n == 1 ? checked.name : numbered_folder_name(checked.name, n);
    // Adding a number can turn a name into one the rules refuse; that number is skipped.
    if (check_channel_folder_name(candidate)) continue;
    const fs::path target = checked.new_parent / candidate;
    // The rename itself reports a taken name, so no separate look beforehand can be out of date by
    // the time the folder moves. Only that failure leads to the next number; any other would most
    // likely repeat, so it ends the move.
    auto renamed = platform::rename_no_replace(path, target);
    if (!renamed && renamed.error().kind == platform::RenameFailure::Exists) continue;
    if (!renamed) return {false, args.path, refuse_other_disk(renamed.error()), std::nullopt};
    core::log_info(kMoveLogTarget, "[vault] moved a channel's folder into another folder");
    // The settings follow only after the rename has worked, so a failed move leaves them naming
    // the old folder, which is still there.
    follow_folder_in_settings(app.state.settings, path, target);
    std::optional<std::string> note;
    if (n > 1) {
      note = "There was already a folder called " + checked.name + " there, so this one is called " + candidate + ".";
    }
    return {true, platform::path_text_lossy(target), std::nullopt, std::move(note)};
  }
  return {false, args.path, "There are too many folders with this name there. Choose another folder.", std::nullopt};
}

}  // namespace

std::string numbered_folder_name(std::string_view name, int n) {
  const std::string suffix = " " + std::to_string(n);
  // Leaves room for the suffix: " 2" takes 2 bytes, so at most 253 bytes of the name stay. If the
  // cut falls inside a character, the next step moves it back to that character's start.
  std::size_t keep = std::min(name.size(), 255 - suffix.size());
  while (keep > 0 && keep < name.size() && is_continuation(name[keep])) --keep;
  std::string base(name.substr(0, keep));
  // Takes whole characters off the end while they are dots or white space: "Notes . " loses " ",
  // "." and " " and becomes "Notes", giving "Notes 2". A name of dots alone ends up empty and
  // becomes "Vault 2".
  while (!base.empty()) {
    std::size_t start = base.size() - 1;
    while (start > 0 && is_continuation(base[start])) --start;
    const std::string_view last = std::string_view(base).substr(start);
    // The local `base` does not hide the namespace here, since a name before `::` is looked up
    // only among namespaces and types.
    if (last != "." && !base::trim_white_space(last).empty()) break;
    base.resize(start);
  }
  if (base.empty()) base = "Vault";
  return base + suffix;
}

std::string refuse_other_disk(const platform::RenameError& error) {
  if (error.kind == platform::RenameFailure::OtherDisk) {
    return "That folder is on another disk. A channel's folder can only be moved to a folder on the same disk.";
  }
  return "The folder could not be moved (" + error.message + ").";
}

bool has_hidden_component(const fs::path& path) {
  // The root is left out, and "." and ".." do not count as hidden: `/a/.git/b` is hidden,
  // `/a/../b` is not.
  for (const auto& part : path.relative_path()) {
    const std::string text = platform::lossy_utf8(part.native());
    if (text != "." && text != ".." && text.starts_with('.')) return true;
  }
  return false;
}

bool inside_listed_channel_folder(const fs::path& folder, const std::vector<fs::path>& channel_folders) {
  for (const auto& entry : channel_folders) {
    if (entry.filename().native() == kWalkSentinelName) continue;
    // `folder` is expected in canonical form, as `check_move` passes it, because the entries are
    // made canonical for the comparison.
    if (workspaces::path_lies_in(folder, platform::canonical_path(entry).value_or(entry))) return true;
  }
  return false;
}

bool inside_channel_folder_on_disk(const fs::path& folder) {
  // Starts with the folder itself and climbs until there is no parent left, so a channel folder at
  // any height is found.
  for (std::optional<fs::path> at = folder; at; at = workspaces::path_parent(*at)) {
    if (workspaces::is_channel_folder(*at)) return true;
  }
  return false;
}

std::optional<std::string> check_vault_move_target(const fs::path& target, const core::AppConfig& settings,
                                                   const std::vector<fs::path>& own_folders,
                                                   const std::optional<fs::path>& vaults_root) {
  if (auto refused = check_channel_folder_path(target, vaults_root)) return refused;
  if (auto refused = refuse_workspace_folder(target, recorded_workspace_folders(settings))) return refused;
  // An empty list means there are no program folders to guard, and the target passes.
  if (!own_folders.empty()) return refuse_app_folder(guard_path_forms(target), own_folders);
  return std::nullopt;
}

void move_vault_folder_check_command(core::Call call, core::Managed& app) {
  auto args = read_move_args(call);
  if (!args) return call.responder.error(std::move(args.error()));
  auto checked = check_move(app, *args);
  if (!checked) return call.responder.error(std::move(checked.error()));
  // `unchanged` is not a refusal: it is sent without a reason, and the page tells the two apart by
  // the flag.
  MoveCheck answer{checked->kind == Checked::Kind::unchanged, std::nullopt};
  if (checked->kind == Checked::Kind::refused) answer.reason = std::move(checked->reason);
  call.responder.json(json::write_text(answer));
}

void move_vault_folder_command(core::Call call, core::Managed& app) {
  auto args = read_move_args(call);
  if (!args) return call.responder.error(std::move(args.error()));
  // The checks run afresh for the move, so it does not depend on an earlier dry run whose answer
  // may have gone stale.
  auto checked = check_move(app, *args);
  if (!checked) return call.responder.error(std::move(checked.error()));
  // This stands as it is for an unchanged folder: not moved, the path as sent and no reason.
  FolderMove answer{false, args->path, std::nullopt, std::nullopt};
  if (checked->kind == Checked::Kind::refused) answer.reason = std::move(checked->reason);
  if (checked->kind == Checked::Kind::go_ahead) answer = move_checked(app, *args, *checked);
  call.responder.json(json::write_text(answer));
}

}  // namespace tavlen::vaults
