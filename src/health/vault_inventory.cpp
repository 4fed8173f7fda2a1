/*
 * Joins the index's note rows with one walk of the channel's folder. The rows must be loaded
 * first, because the walk decides whether a file is a note by looking its path up in the map built
 * from them. Each file lands in exactly one of three lists, and folders in a fourth.
 */
#include "health/vault_inventory.h"

#include <utility>

#include "index/index_answers.h"
#include "platform/walk.h"
#include "vaults/channel_paths.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::health {

// Division drops the rest: 1,999,999 ns gives 1 ms.
std::int64_t unix_ms_of(std::int64_t modified_ns) {
  return modified_ns < 0 ? 0 : modified_ns / 1'000'000;
}

std::expected<VaultInventory, std::string> collect_vault_inventory(const std::filesystem::path& root,
                                                                   base::Connection& db) {
  auto rows = index::list_note_rows(db);
  if (!rows) return std::unexpected(std::move(rows.error()));
  VaultInventory inv;
  inv.note_rows = std::move(*rows);
  inv.id_by_path.reserve(inv.note_rows.size());
  inv.path_by_id.reserve(inv.note_rows.size());
  for (const index::NoteRow& row : inv.note_rows) {
    // If two rows share a key, the later one wins in the map, while note_rows keeps both.
    inv.id_by_path.insert_or_assign(row.path, row.id);
    inv.path_by_id.insert_or_assign(row.id, row.path);
  }

  platform::WalkOptions options;
  options.with_status = true;
  platform::walk_folder(root, options, [&](const platform::WalkEntry& entry) {
    using platform::EntryKind;
    using platform::WalkStep;
    // This test comes before the kind and path tests, so an ignored folder is neither listed nor
    // entered.
    if (vaults::is_ignored_dir_name(entry.name)) return WalkStep::SkipChildren;
    if (entry.kind != EntryKind::File && entry.kind != EntryKind::Folder) return WalkStep::Continue;
    auto rel = vaults::path_in_channel(entry.path, root);
    // A folder without a usable channel path is not entered, as nothing below it is to be listed;
    // a file like that is just passed over.
    if (!rel || rel->empty()) {
      return entry.kind == EntryKind::Folder ? WalkStep::SkipChildren : WalkStep::Continue;
    }
    if (entry.kind == EntryKind::Folder) {
      inv.folders.push_back(std::move(*rel));
      return WalkStep::Continue;
    }
    InventoryFile file{std::move(*rel), static_cast<std::int64_t>(entry.size),
                       unix_ms_of(entry.modified_ns)};
    // The notes test comes first, so a file below "attachments/" that the index lists is a note.
    // The slash in the prefix keeps a top-level "attachments.txt" among the other files.
    if (!inv.id_by_path.empty() && inv.id_by_path.contains(file.path)) {
      inv.notes.push_back(std::move(file));
    } else if (file.path.starts_with("attachments/")) {
      inv.attachments.push_back(std::move(file));
    } else {
      inv.other_files.push_back(std::move(file));
    }
    return WalkStep::Continue;
  });
  return inv;
}

std::optional<std::string> find_inventory_entry(std::string_view doc_id, const VaultInventory& inventory,
                                                const LiveDocs& live) {
  std::string key(doc_id);
  if (auto it = inventory.path_by_id.find(key); it != inventory.path_by_id.end()) return it->second;
  if (auto it = live.find(key); it != live.end()) return it->second;
  return std::nullopt;
}

}  // namespace tavlen::health
