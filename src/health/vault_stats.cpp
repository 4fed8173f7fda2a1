/*
 * Computes a channel's statistics from one inventory, the index's counts and the stored document
 * histories. The file figures come from the inventory alone, and the current time is taken once so
 * that all ages are measured from the same moment. Totals cover everything found, while the
 * largest files and heaviest histories are cut to ten after sorting. A failed database read gives
 * its error instead of partial statistics.
 */
#include "health/vault_stats.h"

#include <algorithm>
#include <utility>

#include "base/clock.h"
#include "docstore/doc_upkeep.h"
#include "index/index_answers.h"
#include "index/index_db.h"

namespace tavlen::health {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kWeekMs = 7 * kDayMs;
constexpr std::int64_t kMonthMs = 30 * kDayMs;
// The greatest age that still falls in the day chart: it divides to 370 whole days, one
// millisecond more to 371. kActivityDays must be at least 371, or the oldest ages would index
// below the first slot.
constexpr std::int64_t kLastDayAge = 371 * kDayMs - 1;
constexpr std::size_t kTop = 10;

records::CountBytes count_bytes(const std::vector<InventoryFile>& files) {
  records::CountBytes sum;
  for (const InventoryFile& file : files) {
    ++sum.count;
    sum.bytes += file.size;
  }
  return sum;
}

std::int64_t index_files_size(const std::filesystem::path& root) {
  std::int64_t total = 0;
  // SQLite keeps its write-ahead log and shared memory in files beside the database. Either may be
  // absent, so a file whose size cannot be read adds nothing instead of failing the statistics.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code error;
    auto size = std::filesystem::file_size(root / ".context" / (std::string("index.sqlite") + suffix), error);
    if (!error) total += static_cast<std::int64_t>(size);
  }
  return total;
}

}  // namespace

// Works on its own copy, since it reorders the list and moves the paths out. Equal sizes are
// ordered by path, so which files make the cut does not depend on the walk.
std::vector<records::SizedFile> ten_largest(std::vector<InventoryFile> files) {
  std::stable_sort(files.begin(), files.end(), [](const InventoryFile& a, const InventoryFile& b) {
    if (a.size != b.size) return a.size > b.size;
    return a.path < b.path;
  });
  std::vector<records::SizedFile> out;
  for (std::size_t i = 0; i < files.size() && i < kTop; ++i) {
    out.push_back(records::SizedFile{std::move(files[i].path), files[i].size, files[i].mtime});
  }
  return out;
}

// Fills the charts with the newest slot last. Weeks are spans of seven days counted back from now;
// days follow the caller's midnight when it is given and are otherwise spans of 24 hours back from
// now.
records::Activity note_activity(const std::vector<InventoryFile>& notes, std::int64_t now,
                                std::optional<std::int64_t> today_start_ms) {
  records::Activity activity;
  const std::int64_t last_day = static_cast<std::int64_t>(records::kActivityDays) - 1;
  const std::int64_t last_week = static_cast<std::int64_t>(records::kActivityWeeks) - 1;
  for (const InventoryFile& note : notes) {
    // A note dated in the future has a negative age. It counts as recent in both totals and goes
    // into the newest week and day.
    std::int64_t age = now - note.mtime;
    if (age < kWeekMs) ++activity.modified_last_7d;
    if (age < kMonthMs) ++activity.modified_last_30d;
    std::int64_t week = age < 0 ? 0 : age / kWeekMs;
    // An age of 8 days gives week 1, the slot before the last. Older weeks than the chart holds
    // are left out, which also keeps the index from going below 0.
    if (week <= last_week) ++activity.weeks[static_cast<std::size_t>(last_week - week)];
    if (today_start_ms) {
      // A day start later than now is pulled back to now, so today never begins in the future.
      std::int64_t start = std::min(*today_start_ms, now);
      // Ages are measured from the last millisecond of today so that whole days break at midnight.
      // A note written 1 ms before the start has an age of exactly 86,400,000 ms, which divides to
      // 1 and lands in yesterday's slot.
      std::int64_t end = start + kDayMs - 1;
      if (note.mtime >= start) {
        ++activity.days[static_cast<std::size_t>(last_day)];
      } else if (std::int64_t a = end - note.mtime; a <= kLastDayAge) {
        ++activity.days[static_cast<std::size_t>(last_day - a / kDayMs)];
      }
    } else if (age < 0) {
      ++activity.days[static_cast<std::size_t>(last_day)];
    } else if (age <= kLastDayAge) {
      // Without a day start, an age of 25 hours divides to 1 and counts one slot back, whatever
      // the calendar date.
      ++activity.days[static_cast<std::size_t>(last_day - age / kDayMs)];
    }
  }
  return activity;
}

std::expected<records::VaultStats, std::string> compute_vault_stats(
    const std::filesystem::path& root, index::IndexDb& db, const LiveDocs& live,
    std::optional<std::int64_t> today_start_ms, std::optional<std::int64_t> now_ms) {
  records::VaultStats stats;
  std::int64_t now = now_ms ? *now_ms : static_cast<std::int64_t>(base::unix_ms_now());
  stats.computed_at = now;
  auto inventory = collect_vault_inventory(root, db.connection);
  if (!inventory) return std::unexpected(std::move(inventory.error()));
  VaultInventory& inv = *inventory;

  records::CountBytes notes = count_bytes(inv.notes);
  stats.notes = records::NoteCounts{notes.count, notes.bytes, 0};
  for (const InventoryFile& note : inv.notes) stats.notes.empty += note.size == 0 ? 1 : 0;
  stats.folders = static_cast<std::int64_t>(inv.folders.size());
  stats.attachments = count_bytes(inv.attachments);
  stats.other_files = count_bytes(inv.other_files);
  stats.activity = note_activity(inv.notes, now, today_start_ms);
  stats.largest_notes = ten_largest(inv.notes);
  // Attachments and other files compete for one list of ten. They are joined in a copy, which
  // leaves the inventory as it was.
  std::vector<InventoryFile> files = inv.attachments;
  files.insert(files.end(), inv.other_files.begin(), inv.other_files.end());
  stats.largest_files = ten_largest(std::move(files));

  auto links = index::count_links(db.connection);
  if (!links) return std::unexpected(std::move(links.error()));
  stats.links = links->resolved;
  stats.broken_links = links->unresolved;

  auto history = docstore::doc_history_sizes(db);
  if (!history) return std::unexpected(std::move(history.error()));
  std::vector<records::HeavyHistory> heaviest;
  heaviest.reserve(history->size());
  for (docstore::DocHistory& row : *history) {
    ++stats.history.docs;
    stats.history.updates += row.updates;
    stats.history.bytes += row.bytes;
    // The lookup needs the document id, so it must come before the id is moved into the heaviest
    // list at the end of the loop.
    auto path = find_inventory_entry(row.doc_id, inv, live);
    if (!path) {
      ++stats.history.orphan_docs;
      stats.history.orphan_bytes += row.bytes;
    }
    heaviest.push_back(records::HeavyHistory{std::move(row.doc_id), std::move(path), row.updates, row.bytes});
  }
  std::stable_sort(heaviest.begin(), heaviest.end(), [](const records::HeavyHistory& a, const records::HeavyHistory& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.doc_id < b.doc_id;
  });
  // The cut comes after the loop has added up every history, so the totals and orphan figures are
  // not limited to the ten shown.
  if (heaviest.size() > kTop) heaviest.resize(kTop);
  stats.heaviest_history = std::move(heaviest);

  auto tags = index::count_tags(db.connection);
  if (!tags) return std::unexpected(std::move(tags.error()));
  stats.tags = *tags;
  stats.index.bytes = index_files_size(root);
  return stats;
}

}  // namespace tavlen::health
