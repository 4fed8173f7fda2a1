/*
 * Brings an existing folder into a workspace as a channel's folder. The command turns the call's
 * arguments, the settings and the app's state into one set of inputs; arrive_folder checks them
 * against the disk and the kept workspace folders, stopping at the first refusal, and only then
 * hands a filled request to move_folder_in. Refusals and exceptions alike go back through the
 * call's responder as error text.
 */
#include "bring_in/bring_in_arrive.h"

#include <exception>

#include "base/whole_file.h"
#include "bring_in/copy_folder_in.h"
#include "bring_in/path_forms.h"
#include "core/args.h"
#include "core/state.h"
#include "json/reader.h"
#include "platform/known_folders.h"
#include "platform/links.h"
#include "workspaces/folder_lists.h"

namespace tavlen::bring_in {

namespace {

namespace fs = std::filesystem;

std::unexpected<BringInError> refuse(std::string message) { return std::unexpected(BringInError{std::move(message), {}, {}}); }

}  // namespace

// The key's presence decides; its value is not looked at. Anything but an object answers false.
bool has_detached_from_key(const json::Value& value) {
  return value.is_object() && value.find("detachedFrom") != nullptr;
}

std::expected<ArrivalOutcome, BringInError> arrive_folder(core::Managed& app, const ArrivalInputs& inputs) {
  const fs::path& from = inputs.check.folder;
  // Looks at the list alone, before any path is examined; check_left_out later holds the same list
  // against the folder itself.
  if (auto refusal = check_left_out_form(inputs.left_out)) return refuse(std::move(*refusal));

  // Every path compared below goes through canonical_or_given first, so that both sides of a
  // comparison have the same form.
  const fs::path workspace = canonical_or_given(inputs.workspace);
  bool kept = false;
  for (const fs::path& folder : inputs.workspace_folders) {
    if (same_components(canonical_or_given(folder), workspace)) {
      kept = true;
      break;
    }
  }
  // The workspace is named by the caller, so it must match a folder from the settings; otherwise
  // any folder could be given as the destination's parent.
  if (!kept) return refuse("That is not a folder this app keeps for a workspace.");

  // Asks about the entry itself, without following it. The next check follows links, so by itself
  // it would let a link to a folder through.
  if (auto own = platform::entry_kind(from, false); own && *own == platform::EntryKind::Link) {
    return refuse("The folder is a link, not a folder, so it is not brought in.");
  }
  // A failed look counts as gone, and so does a path that now holds something other than a folder.
  if (auto followed = platform::entry_kind(from, true); !followed || *followed != platform::EntryKind::Folder) {
    return refuse("The folder is not there any more.");
  }
  // With the workspace /w, the destination /w/a passes and /w/a/b is refused, because the parent
  // must be the workspace itself.
  if (!has_parent(inputs.to) || !same_components(canonical_or_given(inputs.to.parent_path()), workspace)) {
    return refuse("A channel's folder goes directly inside the workspace's folder.");
  }
  if (is_anything_at(inputs.to)) {
    return refuse("There is already a folder there.");
  }
  const fs::path canonical = canonical_or_given(from);
  if (workspaces::is_one_of_folders(inputs.workspace_folders, canonical)) {
    return refuse("It is the folder of a workspace, so it is not brought in as a channel.");
  }
  // A folder already inside the target workspace may become a channel there. With workspaces /a
  // and /b and the target /a, /a/x passes and /b/x is refused.
  if (!is_within(canonical, workspace) && workspaces::is_inside_any_folder(inputs.workspace_folders, canonical)) {
    return refuse("It is inside another workspace's folder.");
  }
  // Only a config that can be read and parsed and has the key refuses the folder; a missing or
  // malformed one lets the checks go on.
  if (auto text = base::read_whole_file(from / ".context" / "config.json")) {
    if (auto value = json::parse(*text); value && has_detached_from_key(*value)) {
      return refuse(
          "This folder was a channel you stopped syncing. Rejoin that channel instead of bringing it in as a new one.");
    }
  }
  if (BringInCheck check = check_bring_in_folder(inputs.check); check.refusal) return refuse(std::move(*check.refusal));
  if (auto inside = is_inside_folder(from, inputs.to); !inside) {
    return refuse("Couldn't bring the folder in: " + inside.error().text + ".");
  }
  auto left_out = check_left_out(from, inputs.left_out);
  if (!left_out) return refuse(std::move(left_out.error()));

  // The workspace goes in by its canonical form, as both `workspace` and `space_folder`, while
  // `from` and `to` stay as the caller gave them.
  MoveInRequest request;
  request.from = from;
  request.to = inputs.to;
  request.workspace = workspace;
  request.home = inputs.check.home;
  request.space_folder = workspace;
  request.left_out = std::move(*left_out);
  request.record = inputs.record;
  return move_folder_in(app, request);
}

// An argument that cannot be read ends the call with its own error, before any settings are
// loaded.
void bring_in_arrive_command(core::Call call, core::Managed& app) {
  auto from = core::arg<std::string>(call, "from");
  if (!from) return call.responder.error(std::move(from.error()));
  auto to = core::arg<std::string>(call, "to");
  if (!to) return call.responder.error(std::move(to.error()));
  auto workspace = core::arg<std::string>(call, "workspace");
  if (!workspace) return call.responder.error(std::move(workspace.error()));
  auto known = core::arg<std::vector<std::string>>(call, "known");
  if (!known) return call.responder.error(std::move(known.error()));
  auto left_out = core::arg<std::optional<std::vector<std::string>>>(call, "leftOut");
  if (!left_out) return call.responder.error(std::move(left_out.error()));
  try {
    ArrivalInputs inputs;
    BringInInputs& check = inputs.check;
    check.settings = core::read_app_config(app.state.settings);
    check.vaults_root = settled_vaults_root(check.settings);
    if (auto home = platform::home_folder()) check.home = std::move(*home);
    check.folder = *from;
    for (auto& entry : *known) check.known.emplace_back(std::move(entry));
    // These paths from the settings, not the `workspace` argument, decide which folders
    // arrive_folder accepts as workspaces.
    for (const auto& record : check.settings.workspace_folders) inputs.workspace_folders.emplace_back(record.path);
    auto settings_file = app.state.settings.folder.locate();
    if (!settings_file) {
      return call.responder.error(write_bring_in_error({std::move(settings_file.error()), {}, {}}));
    }
    // The record lies beside the settings file: settings at /s/a.json give /s/moved-folders.json.
    inputs.record = settings_file->parent_path() / "moved-folders.json";
    // Copied within one statement, as the temporary from lock() ends with it; the checks and the
    // move then work on the copy.
    check.app_folders = *app.state.app_folders.lock();
    inputs.to = *to;
    inputs.workspace = *workspace;
    if (*left_out) inputs.left_out = std::move(**left_out);
    auto arrived = arrive_folder(app, inputs);
    if (!arrived) return call.responder.error(write_bring_in_error(arrived.error()));
    // The quotes are added by hand with no escaping, so an outcome's text must not hold characters
    // that JSON requires escaped.
    call.responder.json(std::string("\"") + arrival_outcome_text(*arrived) + "\"");
  } catch (const std::exception& e) {
    call.responder.error(write_bring_in_error({std::string("Couldn't bring the folder in: ") + e.what(), {}, {}}));
  }
}

}  // namespace tavlen::bring_in
