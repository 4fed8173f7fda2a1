#include "workspaces/rename_journal.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/atomic_writer.h"
#include "base/whole_file.h"
#include "platform/links.h"
#include "platform/utf8.h"

namespace tavlen::workspaces {

namespace {

// The server text as compared: surrounding White_Space trimmed, then lower-cased (full mapping).
std::string server_key(std::string_view server) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(server.data(), static_cast<int32_t>(server.size())));
  int32_t start = 0;
  int32_t end = text.length();
  while (start < end && u_isUWhiteSpace(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start && u_isUWhiteSpace(text.char32At(text.moveIndex32(end, -1)))) {
    end = text.moveIndex32(end, -1);
  }
  icu::UnicodeString trimmed(text, start, end - start);
  trimmed.toLower(icu::Locale::getRoot());
  std::string out;
  trimmed.toUTF8String(out);
  return out;
}

bool is_real_folder(const std::string& path) {
  auto kind = platform::entry_kind(path, false);
  return kind && *kind == platform::EntryKind::Folder;
}

}  // namespace

bool same_workspace_server(std::string_view a, std::string_view b) { return server_key(a) == server_key(b); }

bool workspace_key_matches(const records::WorkspaceKey& key, const records::WorkspaceKey& other) {
  return key.org_id == other.org_id && key.account_user_id == other.account_user_id &&
         server_key(key.server) == server_key(other.server);
}

bool workspace_key_matches(const records::WorkspaceKey& key, const records::WorkspaceFolderRecord& record) {
  return key.org_id == record.org_id && key.account_user_id == record.account_user_id &&
         server_key(key.server) == server_key(record.server);
}

std::optional<Journal> read_rename_journal(const std::filesystem::path& path) {
  auto text = base::read_whole_file(path);
  if (!text || !platform::is_valid_utf8(*text)) return std::nullopt;
  auto journal = json::read_text<Journal>(*text);
  if (!journal) return std::nullopt;
  return std::move(*journal);
}

std::expected<void, std::string> write_rename_journal(const std::filesystem::path& settings_folder,
                                                      const Journal& journal) {
  return base::write_file_atomically(settings_folder / kRenameJournalFileName, json::write_text(journal));
}

JournalState journal_folders_state(const Journal& journal) {
  bool from = is_real_folder(journal.from);
  bool to = is_real_folder(journal.to);
  if (from && !to) return JournalState::only_from;
  if (to && !from) return JournalState::only_to;
  return JournalState::both_or_neither;
}

}  // namespace tavlen::workspaces
