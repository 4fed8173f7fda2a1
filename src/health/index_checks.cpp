/*
 * Turns index rows, document histories and the trash folder into material for the vault check
 * report. The first three functions work on rows and an inventory handed to them, while
 * check_trash walks the disk. Titles are compared by folded key, and a history is matched with its
 * file through the inventory entry of its document id. The trash check caps its own items; the
 * other functions return all they find.
 */
#include "health/index_checks.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "base/unicode_text.h"
#include "index/link_resolver.h"
#include "platform/paths.h"
#include "platform/walk.h"
#include "vaults/channel_paths.h"

namespace tavlen::health {

namespace {

constexpr std::int64_t kHeavyBytes = 262'144;
constexpr std::int64_t kHeavyRatio = 20;
constexpr std::int64_t kHeavyUpdates = 256;

}  // namespace

std::vector<UnresolvedGroup> group_unresolved_links(const std::vector<index::LinkTargetRow>& rows) {
  std::vector<UnresolvedGroup> groups;
  for (const index::LinkTargetRow& row : rows) {
    // Looks at the last group alone, so rows must arrive ordered by source: sources A, A, B give
    // counts 2 and 1, but A, B, A would give three groups.
    if (!groups.empty() && groups.back().source_id == row.src_note_id) {
      ++groups.back().count;
    } else {
      groups.push_back(UnresolvedGroup{row.src_note_id, row.target, 1});
    }
  }
  return groups;
}

std::vector<CheckItem> check_duplicate_titles(const VaultInventory& inventory) {
  std::unordered_map<std::string, std::vector<const index::NoteRow*>> groups;
  for (const index::NoteRow& row : inventory.note_rows) {
    if (base::trim_white_space(row.title).empty()) continue;
    groups[index::fold_link_key(row.title)].push_back(&row);
  }
  std::vector<CheckItem> out;
  // The map's order is unspecified, so groups come out in no fixed order; rows inside a group keep
  // the inventory's order.
  for (const auto& [key, rows] : groups) {
    if (rows.size() < 2) continue;
    for (const index::NoteRow* row : rows) out.push_back(CheckItem{row->path, row->id, row->title, std::nullopt});
  }
  return out;
}

std::vector<CheckItem> check_heavy_history(const std::vector<docstore::DocHistory>& rows,
                                           const VaultInventory& inventory, const LiveDocs& live) {
  std::unordered_map<std::string_view, std::int64_t> sizes;
  sizes.reserve(inventory.notes.size());
  for (const InventoryFile& note : inventory.notes) sizes.emplace(note.path, note.size);
  std::vector<CheckItem> out;
  for (const docstore::DocHistory& row : rows) {
    auto path = find_inventory_entry(row.doc_id, inventory, live);
    if (!path) continue;
    auto found = sizes.find(*path);
    std::int64_t file = found == sizes.end() ? 0 : found->second;
    // With a 20,000-byte file the ratio limit is 400,000: at few updates a history of 300,000
    // bytes passes, and one of 450,000 is heavy and shows as 22× the file. An empty or unlisted
    // file has size 0, so 262,144 bytes are enough.
    bool heavy = (row.bytes >= kHeavyBytes && row.bytes > kHeavyRatio * file) || row.updates > kHeavyUpdates;
    if (!heavy) continue;
    std::string detail = std::to_string(row.updates) + " updates, ";
    // The test for zero also guards the division.
    detail += file <= 0 ? std::string("the file is empty")
                        : std::to_string(row.bytes / file) + "\u00D7 the file";
    out.push_back(CheckItem{std::move(*path), row.doc_id, std::move(detail), row.bytes});
  }
  return out;
}

CheckResult check_trash(const std::filesystem::path& root) {
  struct Entry {
    std::string name;
    std::int64_t mtime;
    vaults::FolderSize size;
  };
  const std::filesystem::path trash = root / ".context" / "trash";
  std::vector<Entry> entries;
  platform::WalkOptions options;
  options.with_status = true;
  platform::walk_folder(trash, options, [&](const platform::WalkEntry& entry) {
    vaults::FolderSize size;
    if (entry.kind == platform::EntryKind::Folder) {
      size = vaults::folder_size_walk(trash, entry.name);
    } else if (entry.kind != platform::EntryKind::Link) {
      size = {1, entry.size};
    }
    entries.push_back(Entry{platform::path_text_lossy(entry.name), unix_ms_of(entry.modified_ns), size});
    // Children are skipped because folder_size_walk has already measured the folder and a
    // top-level entry makes one item.
    return platform::WalkStep::SkipChildren;
  });
  // Equal times fall back to the name, in descending order, so that ties don't depend on the
  // walk's order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    return a.name > b.name;
  });
  CheckResult result{"trash", 0, 0, {}};
  for (const Entry& entry : entries) {
    result.count += entry.size.files;
    *result.bytes += static_cast<std::int64_t>(entry.size.bytes);
    // Continues instead of stopping, so count and bytes also cover entries beyond the item limit.
    if (result.items.size() == kItemsPerCheck) continue;
    std::string detail = entry.size.files == 1 ? std::string("1 file") : std::to_string(entry.size.files) + " files";
    result.items.push_back(
        CheckItem{entry.name, std::nullopt, std::move(detail), static_cast<std::int64_t>(entry.size.bytes)});
  }
  return result;
}

}  // namespace tavlen::health
