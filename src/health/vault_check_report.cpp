/*
 * Runs the sixteen checks over one channel and turns their findings into a report and its JSON
 * text. One inventory and one pass of markdown reads are made first and then shared, so the checks
 * built on them judge the same picture of the channel. Findings reach the report through one of
 * the two finishing functions, which sort before they cut, except for the missing embeds and the
 * trash, whose checks hand back a whole result. A failed database read ends the run with its error
 * and drops the results gathered so far.
 */
#include "health/vault_check_report.h"

#include <algorithm>
#include <utility>

#include "base/clock.h"
#include "base/unicode_text.h"
#include "base/whole_file.h"
#include "health/file_checks.h"
#include "health/index_checks.h"
#include "health/missing_embeds.h"
#include "health/vault_check_steps.h"
#include "health/vault_inventory.h"
#include "index/index_db.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/utf8.h"
#include "records/bring_in_records.h"
#include "vaults/channel_paths.h"

namespace tavlen::health {

namespace {

// The count is taken before the resize, so 60 findings give a count of 60 with 25 items listed.
// Callers sort first, because the cut keeps whatever stands at the front.
void cut(CheckResult& result, std::vector<CheckItem> items) {
  result.count = items.size();
  if (items.size() > kItemsPerCheck) items.resize(kItemsPerCheck);
  result.items = std::move(items);
}

}  // namespace

// Takes the items by value so that it can sort and move them. An empty list is a valid input and
// gives a result with count 0, which keeps a check in the report even when it found nothing.
CheckResult finish_check_result(std::string id, std::vector<CheckItem> items) {
  std::stable_sort(items.begin(), items.end(), [](const CheckItem& a, const CheckItem& b) {
    if (a.path != b.path) return a.path < b.path;
    return a.detail < b.detail;  // an absent detail orders first
  });
  CheckResult result{std::move(id), 0, std::nullopt, {}};
  cut(result, std::move(items));
  return result;
}

CheckResult finish_sized_check_result(std::string id, std::vector<CheckItem> items) {
  std::stable_sort(items.begin(), items.end(), [](const CheckItem& a, const CheckItem& b) {
    // An item without a size compares as 0 and so sinks below the items with a positive size.
    // Equal sizes fall back to the path, which keeps the order the same from run to run.
    std::int64_t x = a.bytes.value_or(0);
    std::int64_t y = b.bytes.value_or(0);
    if (x != y) return x > y;
    return a.path < b.path;
  });
  // The sum must be taken before the cut: with 30 findings of 1,000 bytes the result says 30,000,
  // though the 25 listed items add up to only 25,000.
  std::int64_t sum = 0;
  for (const CheckItem& item : items) sum += item.bytes.value_or(0);
  CheckResult result{std::move(id), 0, sum, {}};
  cut(result, std::move(items));
  return result;
}

// Keys are written in the order of the calls, so moving a call changes the text of the report.
// Each begin call needs its matching end call before the text is taken at the bottom.
std::string write_check_report(const VaultCheckReport& report) {
  json::Writer w;
  w.begin_object();
  w.key("computedAt");
  w.unsigned_integer(report.computed_at);
  w.key("results");
  w.begin_array();
  for (const CheckResult& result : report.results) {
    w.begin_object();
    w.key("id");
    w.string(result.id);
    w.key("count");
    w.unsigned_integer(result.count);
    records::write_item_size_field(w, result.bytes);
    w.key("items");
    w.begin_array();
    for (const CheckItem& item : result.items) {
      w.begin_object();
      w.key("path");
      w.string(item.path);
      w.key("docId");
      json::write(w, item.doc_id);
      w.key("detail");
      json::write(w, item.detail);
      records::write_item_size_field(w, item.bytes);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

// Lower-casing first makes "README.MD" count as markdown. The test looks at the end of the whole
// path, so folder names play no part.
bool is_markdown_name(std::string_view path) {
  std::string lower = base::lower_case(path);
  return lower.ends_with(".md") || lower.ends_with(".markdown");
}

// ---- The run

std::vector<MarkdownRead> read_markdown_files(const std::filesystem::path& root, const VaultInventory& inventory) {
  std::vector<MarkdownRead> reads;
  reads.reserve(inventory.notes.size());
  auto read = [&](const InventoryFile& file, bool is_note) {
    // The size from the walk spares opening a file already known to be too large. The file may
    // have grown since then, which is why the size is tested again after the read.
    if (file.size > kReadLimit) return;
    // Reached by descriptor from the root, never through a link; a file that grew past the
    // limit since the walk is left unread like one listed above it.
    auto entry = vaults::open_channel_entry(root, file.path);
    if (!entry) return;
    // One byte more than the limit is asked for, so a file of exactly kReadLimit bytes still
    // passes while a longer one can be told apart and skipped.
    auto bytes = base::read_whole_file_at(entry->folder.fd(), entry->name, kReadLimit + 1);
    if (!bytes || static_cast<std::int64_t>(bytes->size()) > kReadLimit) return;
    // The size stays the one from the walk, even if the file has changed since, so it agrees with
    // the inventory the other checks use.
    MarkdownRead record{file.path, std::nullopt, std::nullopt, file.size, is_note};
    // A NUL byte is valid UTF-8 and needs its own test. A file with both problems is reported as
    // not valid UTF-8, because that test comes first. Either way the record is kept without text,
    // so the content checks can pass over it.
    if (!platform::is_valid_utf8(*bytes)) {
      record.problem = "not valid UTF-8";
    } else if (bytes->find('\0') != std::string::npos) {
      record.problem = "contains NUL bytes";
    } else {
      record.text = std::move(*bytes);
    }
    reads.push_back(std::move(record));
  };
  // Notes are read whatever their name, because the notes table lists them; other files need a
  // markdown name. The flag lets later checks tell the two apart.
  for (const InventoryFile& note : inventory.notes) read(note, true);
  for (const InventoryFile& file : inventory.other_files) {
    if (is_markdown_name(file.path)) read(file, false);
  }
  return reads;
}

std::expected<VaultCheckReport, std::string> run_vault_checks(const std::filesystem::path& root,
                                                             index::IndexDb& db, const LiveDocs& live) {
  VaultCheckReport report;
  report.computed_at = base::unix_ms_now();
  auto inventory = collect_vault_inventory(root, db.connection);
  if (!inventory) return std::unexpected(std::move(inventory.error()));
  const VaultInventory& inv = *inventory;
  std::vector<MarkdownRead> reads = read_markdown_files(root, inv);

  auto& out = report.results;
  out.reserve(16);
  out.push_back(finish_check_result("empty-notes", check_empty_notes(inv)));
  out.push_back(finish_check_result("unreadable-notes", check_unreadable_notes(reads)));
  out.push_back(finish_check_result("bad-frontmatter", drain(check_frontmatter_close(reads))));
  out.push_back(finish_check_result("case-collisions", check_case_collisions(inv)));
  out.push_back(finish_check_result("shared-files", {}));
  out.push_back(finish_check_result("illegal-names", drain(scan_illegal_names(inv))));
  out.push_back(finish_check_result("long-paths", drain(scan_long_paths(inv))));

  // The map's keys are views into the paths of inv.notes and its values point at the entries, so
  // that vector must not grow, shrink or be reordered while the map is in use.
  NoteMap notes;
  notes.reserve(inv.notes.size());
  for (const InventoryFile& note : inv.notes) notes.emplace(note.path, &note);
  out.push_back(finish_check_result("stale-index", drain(check_index_freshness(inv.note_rows, notes))));

  auto unresolved = index::list_unresolved_links(db.connection);
  if (!unresolved) return std::unexpected(std::move(unresolved.error()));
  // The groups need a name of their own because the step below keeps a reference to them while it
  // is drained.
  std::vector<UnresolvedGroup> groups = group_unresolved_links(*unresolved);
  out.push_back(finish_check_result("broken-links", drain(format_broken_link_findings(groups, inv))));
  out.push_back(check_missing_embeds(inv, reads));
  out.push_back(finish_check_result("duplicate-titles", check_duplicate_titles(inv)));
  out.push_back(finish_check_result("unindexed-markdown", check_unindexed_markdown(inv)));
  out.push_back(finish_sized_check_result("oversized-notes", check_oversized_notes(inv)));

  // The sizes are read once and serve both history checks, so the heavy and the orphaned lists
  // rest on the same rows.
  auto history = docstore::doc_history_sizes(db);
  if (!history) return std::unexpected(std::move(history.error()));
  out.push_back(finish_sized_check_result("heavy-history", check_heavy_history(*history, inv, live)));
  out.push_back(finish_sized_check_result("orphan-history", drain(format_history_findings(*history, inv, live))));
  out.push_back(check_trash(root));
  return report;
}

}  // namespace tavlen::health
