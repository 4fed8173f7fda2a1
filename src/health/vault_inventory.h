// One picture of a channel shared by the statistics and the checks: every folder and file below
// the root from one walk (ignored names and links left out, sizes and times from the listing),
// each file classed as a note, an attachment or another file, joined with the index's note rows.
// Built afresh per command and dropped with it. The caller holds the channel's lock, which guards
// the connection; the walk runs under it too.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/sqlite.h"
#include "index/rows.h"

namespace tavlen::health {

struct InventoryFile {
  std::string path;        // relative to the root, "/" between names
  std::int64_t size = 0;   // bytes, as the listing gives it
  std::int64_t mtime = 0;  // last write, Unix ms, truncated; 0 before 1970
};

struct VaultInventory {
  std::vector<InventoryFile> notes;        // files whose path is a path of the notes table
  std::vector<InventoryFile> attachments;  // other files below the top-level "attachments"
  std::vector<InventoryFile> other_files;  // every remaining file
  std::vector<std::string> folders;        // every folder met, in walk order
  std::vector<index::NoteRow> note_rows;   // the notes table, as read
  std::unordered_map<std::string, std::string> id_by_path;
  std::unordered_map<std::string, std::string> path_by_id;
};

// Document id to note path, as the page reports its live documents.
using LiveDocs = std::unordered_map<std::string, std::string>;

// A file time in nanoseconds since 1970 as whole Unix milliseconds; 0 before 1970.
std::int64_t unix_ms_of(std::int64_t modified_ns);

// Reads the notes table (its failure is the answer, and nothing is walked), then walks the root.
std::expected<VaultInventory, std::string> collect_vault_inventory(const std::filesystem::path& root,
                                                                   base::Connection& db);

// The note path of a document: the notes table's first, then the live documents'; none in neither.
std::optional<std::string> find_inventory_entry(std::string_view doc_id, const VaultInventory& inventory,
                                                const LiveDocs& live);

}  // namespace tavlen::health
