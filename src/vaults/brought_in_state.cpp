/*
 * Judges from a folder's channel record whether the folder is the program's own.
 * read_channel_record_text keeps a record that is missing apart from one that cannot be read, and
 * read_brought_in_state turns that result, the parsed JSON and the two ids into one of three
 * states. A record that does not parse to an object gives unknown, not free.
 */
#include "vaults/brought_in_state.h"

#include <optional>

#include "base/whole_file.h"
#include "json/reader.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "vaults/channel_identity_record.h"

namespace tavlen::vaults {

namespace {

using platform::EntryKind;

}  // namespace

RecordRead read_channel_record_text(const std::filesystem::path& folder, std::string& text, std::string& fault) {
  const auto config = channel_config_path(folder);
  auto bytes = base::read_whole_file(config);
  if (!bytes) {
    if (bytes.error().kind == base::FileReadFailure::Kind::missing) return RecordRead::missing;
    fault = std::move(bytes.error().text);
    return RecordRead::failed;
  }
  // Checked before `text` is assigned, so the caller's string is left untouched on each failure.
  if (!platform::is_valid_utf8(*bytes)) {
    fault = "Couldn't read the channel config " + platform::path_text_lossy(config) +
            ": the text is not UTF-8";
    return RecordRead::failed;
  }
  text = std::move(*bytes);
  return RecordRead::text;
}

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
  // Tested before the read, because opening the record would follow the link and judge some other
  // folder's content.
  if (auto kind = platform::entry_kind(context, false); kind && *kind == EntryKind::Link) {
    return BroughtInState::unknown;
  }
  std::string text, fault;
  switch (read_channel_record_text(folder, text, fault)) {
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
  auto mark = record_string_member(*record, "broughtIn");
  if (!mark || mark->empty()) return BroughtInState::free;
  auto id = record_string_member(*record, "serverVaultId");
  if (!id || id->empty()) return BroughtInState::own;
  // With the mark "a1", an id of "a1" gives own and "b2" gives free, since another channel has
  // claimed the folder; a record without an id was answered as own above.
  return *id == *mark ? BroughtInState::own : BroughtInState::free;
}

}  // namespace tavlen::vaults
