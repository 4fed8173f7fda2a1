// The vault statistics: counts and sizes of the inventory's notes, folders, attachments and other
// files, the index's tags and links, the index files' and the history's sizes, the largest notes,
// files and histories, and note activity by week and day. Read-only; takes no lock itself: the
// caller holds the channel's lock for the whole computation.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "health/vault_inventory.h"
#include "records/bring_in_records.h"

namespace tavlen::index {
struct IndexDb;
}  // namespace tavlen::index

namespace tavlen::health {

// Reads the notes table (inside the inventory), the links, the history sizes, then the tags; the
// first failure is the answer. `now_ms` replaces the clock when given (for tests of the activity).
std::expected<records::VaultStats, std::string> compute_vault_stats(
    const std::filesystem::path& root, index::IndexDb& db, const LiveDocs& live,
    std::optional<std::int64_t> today_start_ms, std::optional<std::int64_t> now_ms = std::nullopt);

// Sorted stably by size, largest first, equal sizes by path; the first 10.
std::vector<records::SizedFile> ten_largest(std::vector<InventoryFile> files);

// The activity counters of notes modified at `mtimes`, seen at `now`.
records::Activity note_activity(const std::vector<InventoryFile>& notes, std::int64_t now,
                                std::optional<std::int64_t> today_start_ms);

}  // namespace tavlen::health
