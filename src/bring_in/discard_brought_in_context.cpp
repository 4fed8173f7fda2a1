/*
 * Decides by a row of early exits whether a folder's `.context` may go to the Bin.
 * `discard_brought_in_context` answers false at the first test that speaks against it, and only
 * after the last one touches the registry and the disk. The command handler reads and checks the
 * path, then turns the result into the call's answer.
 */
#include "bring_in/discard_brought_in_context.h"

#include <exception>

#include "base/whole_file.h"
#include "bring_in/channel_records.h"
#include "core/args.h"
#include "json/reader.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/trash.h"
#include "platform/utf8.h"
#include "vaults/registry.h"
#include "vaults/vault_state.h"
#include "workspaces/local_workspace_records.h"

namespace tavlen::bring_in {

namespace {

// Present, and neither null nor the empty string.
bool names_channel(const json::Value* value) {
  if (!value || value->is_null()) return false;
  // A value of another type, such as a number, counts as naming a channel, so the folder is kept.
  return !(value->is_string() && value->as_string()->empty());
}

}  // namespace

std::expected<bool, std::string> discard_brought_in_context(core::Managed& app, const std::filesystem::path& folder) {
  const std::filesystem::path context = folder / ".context";
  auto kind = platform::entry_kind(context, false);
  // The kind is read without following a link, so a `.context` that is itself a link is left
  // alone.
  if (!kind || *kind != platform::EntryKind::Folder) return false;
  if (!is_app_context(context)) return false;
  if (auto text = base::read_whole_file(context / "config.json"); text && platform::is_valid_utf8(*text)) {
    auto value = json::parse(*text);
    if (!value) return false;
    if (value->is_object() && (names_channel(value->find("serverVaultId")) || names_channel(value->find("detachedFrom")))) {
      return false;
    }
  }
  // A channel kept on this computer is never discarded.
  if (workspaces::read_context_record(folder, workspaces::kChannelRecordFile)) return false;
  // Comes after all the tests, so a folder that does not qualify stays registered.
  vaults::unregister_vault_folder(vaults::vault_state(app).vault_registry, folder);
  if (auto binned = platform::move_to_trash(context); !binned) {
    return std::unexpected("could not move to the Bin: " + binned.error());
  }
  return true;
}

void discard_brought_in_context_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  // An exception becomes an error answer, so the caller still gets a reply. Not qualifying is no
  // error: it is answered as `false`.
  try {
    auto discarded = discard_brought_in_context(app, *path);
    if (!discarded) return call.responder.error(std::move(discarded.error()));
    call.responder.json(*discarded ? "true" : "false");
  } catch (const std::exception& e) {
    call.responder.error(std::string("Couldn't discard the folder's record: ") + e.what());
  }
}

}  // namespace tavlen::bring_in
