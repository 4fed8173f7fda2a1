#include "bring_in/brought_in_mark.h"

#include <optional>

#include "base/whole_file.h"
#include "core/args.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "vaults/channel_identity_record.h"

namespace tavlen::bring_in {

namespace {

using platform::EntryKind;

std::optional<std::string_view> string_member(const json::Value& record, std::string_view key) {
  const json::Value* v = record.find(key);
  return v ? v->as_string() : std::nullopt;
}

enum class RecordRead { text, missing, failed };

// The record as UTF-8 text; `fault` holds the failure's text.
RecordRead read_record_text(const std::filesystem::path& folder, std::string& text, std::string& fault) {
  const auto config = vaults::channel_config_path(folder);
  auto bytes = base::read_whole_file(config);
  if (!bytes) {
    if (bytes.error().kind == base::FileReadFailure::Kind::missing) return RecordRead::missing;
    fault = std::move(bytes.error().text);
    return RecordRead::failed;
  }
  if (!platform::is_valid_utf8(*bytes)) {
    fault = "Couldn't read the channel config " + platform::path_text_lossy(config) +
            ": the text is not UTF-8";
    return RecordRead::failed;
  }
  text = std::move(*bytes);
  return RecordRead::text;
}

}  // namespace

std::string_view brought_in_state_word(BroughtInState state) {
  switch (state) {
    case BroughtInState::own: return "own";
    case BroughtInState::free: return "free";
    case BroughtInState::unknown: break;
  }
  return "unknown";
}

BroughtInState read_brought_in_state(const std::filesystem::path& folder) {
  const auto context = folder / ".context";
  if (auto kind = platform::entry_kind(context, false); kind && *kind == EntryKind::Link) {
    return BroughtInState::unknown;
  }
  std::string text, fault;
  switch (read_record_text(folder, text, fault)) {
    case RecordRead::missing: return BroughtInState::free;
    case RecordRead::failed: {
      // Only a plain file named `.context` makes a failed read mean "no record".
      auto kind = platform::entry_kind(context, false);
      if (!kind || *kind == EntryKind::Folder || *kind == EntryKind::Link) return BroughtInState::unknown;
      return BroughtInState::free;
    }
    case RecordRead::text: break;
  }
  auto record = json::parse(text);
  if (!record || !record->is_object()) return BroughtInState::unknown;
  auto mark = string_member(*record, "broughtIn");
  if (!mark || mark->empty()) return BroughtInState::free;
  auto id = string_member(*record, "serverVaultId");
  if (!id || id->empty()) return BroughtInState::own;
  return *id == *mark ? BroughtInState::own : BroughtInState::free;
}

std::expected<bool, std::string> mark_brought_in_record(const std::filesystem::path& folder,
                                                        std::string_view vault_id) {
  if (vault_id.empty()) return false;
  auto kind = platform::entry_kind(folder / ".context", false);
  if (!kind || *kind != EntryKind::Folder) return false;
  auto lock = vaults::lock_channel_record(folder);
  std::string text, fault;
  json::Value object = json::Value::object();
  switch (read_record_text(folder, text, fault)) {
    case RecordRead::failed: return std::unexpected(std::move(fault));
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
  if (auto id = string_member(object, "serverVaultId"); id && !id->empty() && *id != vault_id) {
    return false;
  }
  if (auto mark = string_member(object, "broughtIn"); mark && *mark == vault_id) return true;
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
  json::append_string(answer, brought_in_state_word(read_brought_in_state(*path)));
  call.responder.json(std::move(answer));
}

void mark_brought_in_command(core::Call call, core::Managed&) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  auto vault_id = core::arg<std::string>(call, "vaultId");
  if (!vault_id) return call.responder.error(std::move(vault_id.error()));
  auto marked = mark_brought_in_record(*path, *vault_id);
  if (!marked) return call.responder.error(std::move(marked.error()));
  call.responder.json(*marked ? "true" : "false");
}

}  // namespace tavlen::bring_in
