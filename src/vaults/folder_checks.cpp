/*
 * Answers questions about a folder on disk and, in one case, moves an unused new channel folder to
 * the Bin. Each command function reads its arguments, hands them to a helper and writes the
 * helper's answer as JSON. The two tests for an empty channel folder share one listing loop,
 * `first_decision`, and differ in the rule they pass to it. A folder or entry that cannot be read
 * ends those tests with an error, so "could not look" is kept apart from "holds something".
 */
#include "vaults/folder_checks.h"

#include <array>
#include <system_error>

#include "core/args.h"
#include "core/state.h"
#include "json/writer.h"
#include "platform/links.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/trash.h"
#include "platform/utf8.h"
#include "vaults/channel_folder_guards.h"
#include "vaults/delete_vault.h"
#include "vaults/open_vault.h"
#include "vaults/recent_vaults.h"
#include "vaults/registry.h"
#include "vaults/vault_state.h"
#include "vaults/vaults_root_settings.h"
#include "workspaces/workspace_folder.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;

namespace {

using platform::EntryKind;

// Plain files that systems and file browsers leave in a folder.
constexpr std::array<std::string_view, 4> kLeftoverNames{".DS_Store", "Thumbs.db", "desktop.ini", "Icon\r"};

// Links are followed. A kind that cannot be read counts as false, so callers that must tell "not
// there" from "cannot tell" use `folder_presence` instead.
bool is_folder(const fs::path& path) {
  auto kind = platform::entry_kind(path, true);
  return kind && *kind == EntryKind::Folder;
}

std::string json_bool(bool value) { return value ? "true" : "false"; }

// One entry of a listed folder, its kind read without following a link.
struct Listed {
  std::string name;
  // A link shows up as a link here, so the rules never mistake a linked folder for a real one.
  EntryKind kind;
};

// Lists `folder` entry by entry until `decide` answers; the system's description when the listing
// or an entry cannot be read.
template <class Decide>
std::expected<std::optional<bool>, std::string> first_decision(const fs::path& folder, Decide decide) {
  // The error-code forms of the iterator calls report failures as values, where the plain forms
  // would throw.
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) return std::unexpected(platform::os_error_text(ec));
    const std::string name = listing->path().filename().native();
    auto kind = platform::entry_kind(listing->path(), false);
    if (!kind) return std::unexpected(kind.error());
    // An entry without an answer is one the rule ignores, and the listing goes on; the first
    // answer, true or false, ends it.
    if (auto decided = decide(Listed{name, *kind})) return decided;
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop with `ec`
  // set. Without this test a listing that broke off halfway would pass for a complete one.
  if (ec) return std::unexpected(platform::os_error_text(ec));
  return std::nullopt;
}

// Every refusal and every find answers false and leaves the folder alone; errors are kept for a
// filesystem root, a failed read and a failed step. The guards and the listing all come before the
// first change.
std::expected<bool, std::string> discard_new_vault_folder(core::Managed& app, const std::string& path_text) {
  const fs::path path(path_text);
  const core::AppConfig settings = core::read_app_config(app.state.settings);
  if (refuse_workspace_folder(path, recorded_workspace_folders(settings))) return false;
  if (check_not_app_folder(app.state, path)) return false;
  if (is_filesystem_root(path)) return std::unexpected(std::string("refusing to remove a filesystem root"));
  // The link itself is looked at, not what it points to, so a link to a folder answers false below
  // and neither it nor its target goes to the Bin.
  auto kind = platform::entry_kind(path, false);
  if (!kind) return std::unexpected(kind.error());
  if (*kind != EntryKind::Folder) return false;
  auto decided = first_decision(path, [](const Listed& entry) -> std::optional<bool> {
    // A name that is not valid UTF-8 changes in the lossy conversion, so it counts as something of
    // the person's.
    if (platform::lossy_utf8(entry.name) != entry.name) return false;
    // Only a real folder named `.context` is passed over; a file or link of that name stops the
    // discard.
    if (entry.name == ".context") return entry.kind == EntryKind::Folder ? std::nullopt : std::optional(false);
    if (entry.name == ".DS_Store") return std::nullopt;
    return false;
  });
  if (!decided) return std::unexpected(std::move(decided.error()));
  // The rule above answers only false or nothing, so an answer here means the folder holds
  // something.
  if (*decided) return **decided;
  // The channel is closed before its folder moves, so no open channel is left pointing at a folder
  // in the Bin. If the move then fails, the channel stays closed and the recent rows stay as they
  // were.
  unregister_vault_folder(vault_state(app).vault_registry, path);
  if (auto moved = platform::move_to_trash(path); !moved) {
    return std::unexpected("could not move to the Bin: " + moved.error());
  }
  // By now the folder is already in the Bin, so an error from here means only that the settings
  // could not be saved.
  if (auto saved = forget_recent_folder(app.state.settings, path_text); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return true;
}

std::expected<bool, std::string> folder_holds_nothing(core::Managed& app, const fs::path& path) {
  const core::AppConfig settings = core::read_app_config(app.state.settings);
  auto kind = platform::entry_kind(path, false);
  if (!kind) return std::unexpected(kind.error());
  // `entry_kind` reports an absent entry as a kind, not as an error, so the system's "no such
  // file" text is made here.
  if (*kind == EntryKind::Missing) return std::unexpected(platform::os_error_text(ENOENT));
  if (*kind == EntryKind::Link) {
    return std::unexpected(std::string("This channel's folder is a link to another folder, so it was not set up here."));
  }
  if (!workspaces::in_recorded_workspace_folder(path, settings.workspace_folders)) {
    return std::unexpected(std::string("Only a channel's folder in a workspace's folder is looked at here."));
  }
  // A `.context` folder and the leftover names are ignored, the latter only as plain files. A
  // folder called `Thumbs.db`, a link or any other name answers false.
  auto decided = first_decision(path, [](const Listed& entry) -> std::optional<bool> {
    if (entry.kind == EntryKind::Folder) return entry.name == ".context" ? std::nullopt : std::optional(false);
    if (entry.kind != EntryKind::File) return false;
    for (auto name : kLeftoverNames) {
      if (entry.name == name) return std::nullopt;
    }
    return false;
  });
  if (!decided) return std::unexpected(std::move(decided.error()));
  // No answer after the whole listing means that every entry was ignorable, or that there was
  // none: the folder holds nothing.
  return decided->value_or(true);
}

void answer_bool(core::Call& call, const std::expected<bool, std::string>& answer) {
  if (!answer) return call.responder.error(answer.error());
  call.responder.json(json_bool(*answer));
}

}  // namespace

// An absent folder is "missing" only while its parent can be seen as a folder. With
// `/Volumes/Disk/Notes` and the disk unplugged, `/Volumes/Disk` is gone too, so the answer is
// "unknown", not "missing".
std::string_view folder_presence(const fs::path& path) {
  auto kind = platform::entry_kind(path, true);
  if (!kind) return "unknown";
  if (*kind == EntryKind::Folder) return "present";
  if (*kind != EntryKind::Missing) return "missing";
  // A root's parent path is the root itself, and a bare relative name has no parent path, so
  // neither has a parent that could settle the question.
  if (is_filesystem_root(path) || !path.has_parent_path()) return "unknown";
  return is_folder(path.parent_path()) ? "missing" : "unknown";
}

// The workspace guard needs only the settings, so it runs before the channel folders are gathered
// for the nesting rules.
std::optional<std::string> vault_bin_refusal(core::Managed& app, const fs::path& path,
                                             const std::vector<fs::path>& others) {
  const core::AppConfig settings = core::read_app_config(app.state.settings);
  if (auto refused = refuse_workspace_folder(path, recorded_workspace_folders(settings))) return refused;
  const FolderContext context = current_vaults_root(app.state.settings, path, others);
  return refuse_nested_channels(path, context.vaults_root, context.home, context.channels_inside);
}

void vault_bin_refusal_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  auto others = core::arg<std::vector<std::string>>(call, "others");
  if (!others) return call.responder.error(std::move(others.error()));
  const std::vector<fs::path> other_folders(others->begin(), others->end());
  auto refused = vault_bin_refusal(app, *path, other_folders);
  if (!refused) return call.responder.json("null");
  std::string answer;
  // The refusal is free text, so it is written as an escaped JSON string; the other answer is a
  // bare `null`.
  json::append_string(answer, *refused);
  call.responder.json(answer);
}

void discard_new_vault_folder_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  // A relative path would depend on the program's working directory, so it is refused before
  // anything can be moved to the Bin.
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  answer_bool(call, discard_new_vault_folder(app, *path));
}

void folder_holds_nothing_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  answer_bool(call, folder_holds_nothing(app, *path));
}

void folder_presence_command(core::Call call, core::Managed&) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  std::string answer;
  json::append_string(answer, folder_presence(*path));
  call.responder.json(answer);
}

void folder_exists_command(core::Call call, core::Managed&) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  call.responder.json(json_bool(is_folder(*path)));
}

}  // namespace tavlen::vaults
