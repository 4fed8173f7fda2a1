/*
 * Writes a vault id under `broughtIn` in a folder's channel record and answers two commands about
 * that mark. Setting it reads the whole object, changes one member and writes the object back, so
 * the other members are carried along. Three outcomes are kept apart: true when the mark stands,
 * false when it may not be set here, and an error when the record cannot be read or written.
 */
#include "bring_in/brought_in_mark.h"

#include <optional>

#include "base/whole_file.h"
#include "core/args.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "vaults/brought_in_state.h"
#include "vaults/channel_identity_record.h"

namespace tavlen::bring_in {

namespace {

using platform::EntryKind;
using vaults::RecordRead;

}  // namespace

std::expected<bool, std::string> mark_brought_in_record(const std::filesystem::path& folder,
                                                        std::string_view vault_id) {
  if (vault_id.empty()) return false;
  auto kind = platform::entry_kind(folder / ".context", false);
  if (!kind || *kind != EntryKind::Folder) return false;
  // Held until the function returns, so no other holder of this lock can change the record between
  // the read and the write.
  auto lock = vaults::lock_channel_record(folder);
  std::string text, fault;
  json::Value object = json::Value::object();
  switch (vaults::read_channel_record_text(folder, text, fault)) {
    case RecordRead::failed: return std::unexpected(std::move(fault));
    // No record yet is not a failure: `object` is still the empty one from above, so what gets
    // written holds the mark alone.
    case RecordRead::missing: break;
    case RecordRead::text: {
      auto record = json::parse(text);
      if (!record) {
        return std::unexpected("Couldn't read the channel config " +
                               platform::path_text_lossy(vaults::channel_config_path(folder)) + ": " +
                               record.error());
      }
      object = std::move(*record);
      break;
    }
  }
  if (!object.is_object()) return false;
  // An absent or empty id blocks nothing. With "a" in the record, a call for "b" ends here, while
  // a call for "a" goes on.
  if (auto id = vaults::string_member_of(object, "serverVaultId"); id && !id->empty() && *id != vault_id) {
    return false;
  }
  // The same mark is already there, so the write is spared. A different mark is replaced below.
  if (auto mark = vaults::string_member_of(object, "broughtIn"); mark && *mark == vault_id) return true;
  object.set("broughtIn", json::Value(vault_id));
  if (auto written = vaults::write_channel_config(folder, object); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return true;
}

void brought_in_state_command(core::Call call, core::Managed&) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  std::string answer;
  json::append_string(answer, vaults::brought_in_state_word(vaults::read_brought_in_state(*path)));
  call.responder.json(std::move(answer));
}

void mark_brought_in_command(core::Call call, core::Managed&) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  auto vault_id = core::arg<std::string>(call, "vaultId");
  if (!vault_id) return call.responder.error(std::move(vault_id.error()));
  auto marked = mark_brought_in_record(*path, *vault_id);
  if (!marked) return call.responder.error(std::move(marked.error()));
  // False goes out as a normal answer, so a caller must look at the value and not just at success.
  call.responder.json(*marked ? "true" : "false");
}

}  // namespace tavlen::bring_in
