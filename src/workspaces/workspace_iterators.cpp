/*
 * Supplies small list steps for other workspace code. Finding channels takes two stages: the
 * folder is listed once into a value the caller keeps, then each call moves that value's position
 * on to the next entry that qualifies. Entries added to the folder after the listing are therefore
 * not seen, while each channel's record is read only when its entry is reached.
 */
#include "workspaces/workspace_iterators.h"

#include "platform/beneath.h"
#include "platform/utf8.h"
#include "workspaces/folder_lists.h"
#include "workspaces/local_workspace_records.h"
#include "workspaces/workspace_keys.h"

namespace tavlen::workspaces {

records::LocalChannel path_display_string(const std::filesystem::path& path) {
  // Only this copy loses its trailing separators, "/w/Acme/" giving the name "Acme"; the answer
  // still carries the whole path as it came. Trimming stops at a root, whose name stays empty.
  std::filesystem::path trimmed = path;
  while (!trimmed.has_filename() && trimmed.has_relative_path()) trimmed = trimmed.parent_path();
  const std::filesystem::path name = trimmed.filename();
  std::string shown;
  if (!name.empty() && name != "." && name != "..") shown = platform::lossy_utf8(name.native());
  return records::LocalChannel{std::move(shown), platform::lossy_utf8(path.native())};
}

std::optional<LocalChannelListing> list_local_channels(const std::string& folder) {
  auto opened = platform::open_folder(folder);
  if (!opened) return std::nullopt;
  auto entries = platform::list_folder_at(opened->fd());
  if (!entries) return std::nullopt;
  return LocalChannelListing{folder, std::move(*entries), 0};
}

std::optional<records::LocalChannel> next_local_channel(LocalChannelListing& listing) {
  while (listing.position < listing.entries.size()) {
    // The listing read each kind without following links, so a link is never a Folder here.
    const platform::ListedEntry& entry = listing.entries[listing.position++];
    // The position has already moved past this entry, so skipped entries are not looked at again
    // and the next call resumes after the last answer.
    if (entry.kind != platform::EntryKind::Folder) continue;
    if (!read_context_record(std::filesystem::path(listing.folder) / entry.name, kChannelRecordFile)) continue;
    // Avoids a doubled separator when the folder's text already ends in one, as "/" does.
    const std::string joined =
        listing.folder.ends_with('/') ? listing.folder + entry.name : listing.folder + "/" + entry.name;
    return path_display_string(joined);
  }
  return std::nullopt;
}

std::vector<records::WorkspaceFolderRecord> workspace_folders_without(
    const std::vector<records::WorkspaceFolderRecord>& records, const std::filesystem::path& folder,
    const records::WorkspaceKey& key) {
  std::vector<records::WorkspaceFolderRecord> kept;
  for (const auto& record : records) {
    // Both tests must hold: the key's record at another folder stays, and so does another key's
    // record at this folder.
    if (is_same_folder(folder, record.path) && workspace_key_matches(key, record)) continue;
    kept.push_back(record);
  }
  return kept;
}

std::vector<FolderEntry> collect_folder_records(const std::vector<std::string>& paths) {
  std::vector<FolderEntry> entries;
  entries.reserve(paths.size());
  for (const auto& path : paths) entries.push_back(FolderEntry{path, false});
  return entries;
}

std::vector<std::string_view> current_and_former_names(const std::optional<std::string>& current,
                                                       const std::vector<std::string>& former) {
  std::vector<std::string_view> names;
  // The views point into the caller's strings, which must outlive the list and stay unchanged; a
  // name given twice appears twice.
  if (current) names.push_back(*current);
  for (const auto& name : former) names.push_back(name);
  return names;
}

}  // namespace tavlen::workspaces
