#include "workspaces/rename_journal.h"

#include "base/atomic_writer.h"
#include "base/whole_file.h"
#include "platform/links.h"
#include "platform/utf8.h"

namespace tavlen::workspaces {

namespace {

bool is_real_folder(const std::string& path) {
  auto kind = platform::entry_kind(path, false);
  return kind && *kind == platform::EntryKind::Folder;
}

}  // namespace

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
