/*
 * Runs fixed statements over the notes, links and tags tables and turns their rows into plain
 * values, stopping at the first failure so that no partial list gets out. The list of all link
 * targets takes the longest path: it reads in table order into one packed text, sorts row numbers
 * in memory, and copies the rows out in order, or falls back to a sorted statement when a position
 * has an unexpected type. The other lists go through a shared row collector.
 */
#include "index/index_answers.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "index/note_queries.h"

namespace tavlen::index {

namespace {

// COUNT of a column skips NULLs, so 5 links of which 2 have no target note give 3 and 5 - 3 = 2.
// An empty table still answers one row, with 0 and 0.
constexpr const char* kCountLinksSql =
    "SELECT COUNT(dst_note_id), COUNT(*) - COUNT(dst_note_id) FROM links";

// COALESCE turns a NULL raw target into empty text, so both columns can be read as text by the
// same row mapping as other pairs.
constexpr const char* kUnresolvedSql =
    "SELECT src_note_id, COALESCE(dst_path_raw, '') FROM links\n"
    "              WHERE dst_note_id IS NULL\n"
    "              ORDER BY src_note_id, position";

// In table order: reading the table straight through is several times faster than through the
// source index with a sort per note, so the rows are ordered here. A position other than an
// integer or NULL (never written by the index) has the rows read again as SQLite orders them.
constexpr const char* kTargetsInTableOrderSql =
    "SELECT src_note_id, dst_path_raw, position FROM links\n"
    "             WHERE dst_path_raw IS NOT NULL AND dst_path_raw <> ''";

// Its filter must stay the same as the table-order statement's, or the fallback would answer a
// different set of links.
constexpr const char* kTargetsSql =
    "SELECT src_note_id, dst_path_raw FROM links\n"
    "             WHERE dst_path_raw IS NOT NULL AND dst_path_raw <> ''\n"
    "             ORDER BY src_note_id, position";

constexpr std::string_view kTooManyTargets = "the channel's link targets are too many to read at once";

constexpr const char* kNoteTargetsSql =
    "SELECT dst_path_raw FROM links\n"
    "             WHERE src_note_id = ?1 AND dst_path_raw IS NOT NULL AND dst_path_raw <> ''\n"
    "             ORDER BY position";

std::expected<LinkTargetRow, std::string> map_link_target_row(const base::Query& row) {
  auto pair = map_text_pair_row(row);
  if (!pair) return std::unexpected(std::move(pair.error()));
  return LinkTargetRow{std::move(pair->first), std::move(pair->second)};
}

std::expected<std::vector<LinkTargetRow>, std::string> link_target_rows(base::Connection& db,
                                                                        const char* sql) {
  auto query = db.prepare(sql);
  if (!query) return std::unexpected(std::move(query.error().text));
  return collect_rows(*query, map_link_target_row);
}

// The one row of a counting statement.
std::expected<void, std::string> step_one_row(base::Query& query) {
  auto row = query.step();
  if (!row) return std::unexpected(std::move(row.error().text));
  if (!*row) return std::unexpected(std::string("a count answered no row"));
  return {};
}

}  // namespace

// Adding (n1, a), (n1, bc), (n2, a) gives the text "n1abcn2a": the first two rows both have id_at
// 0, with targets at 2 and 3, and the third has its id at 5 and its target at 7. The views must
// not point into this same list, since appending the id can move the text before the target is
// copied.
bool LinkTargetList::add(std::string_view id, std::string_view target) {
  constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max();
  // Only the last row is compared, so a note whose rows are not adjacent has its id stored again.
  const bool same_note = !rows_.empty() && this->id(rows_.back()) == id;
  // Tested before anything is appended, which keeps each offset and size within 32 bits and leaves
  // the list unchanged on a refusal.
  if (text_.size() + (same_note ? 0 : id.size()) + target.size() > most) return false;
  Row row;
  if (same_note) {
    row.id_at = rows_.back().id_at;
  } else {
    row.id_at = static_cast<std::uint32_t>(text_.size());
    text_.append(id);
  }
  row.id_size = static_cast<std::uint32_t>(id.size());
  row.target_at = static_cast<std::uint32_t>(text_.size());
  row.target_size = static_cast<std::uint32_t>(target.size());
  text_.append(target);
  rows_.push_back(row);
  return true;
}

std::expected<LinkCounts, std::string> count_links(base::Connection& db) {
  auto query = db.prepare(kCountLinksSql);
  if (!query) return std::unexpected(std::move(query.error().text));
  if (auto row = step_one_row(*query); !row) return std::unexpected(std::move(row.error()));
  auto resolved = query->integer(0);
  if (!resolved) return std::unexpected(std::move(resolved.error().text));
  auto unresolved = query->integer(1);
  if (!unresolved) return std::unexpected(std::move(unresolved.error().text));
  return LinkCounts{*resolved, *unresolved};
}

std::expected<std::int64_t, std::string> count_tags(base::Connection& db) {
  auto query = db.prepare("SELECT COUNT(*) FROM tags");
  if (!query) return std::unexpected(std::move(query.error().text));
  if (auto row = step_one_row(*query); !row) return std::unexpected(std::move(row.error()));
  auto count = query->integer(0);
  if (!count) return std::unexpected(std::move(count.error().text));
  return *count;
}

std::expected<std::vector<NoteRow>, std::string> list_note_rows(base::Connection& db) {
  auto query = db.prepare("SELECT id, path, title, mtime FROM notes");
  if (!query) return std::unexpected(std::move(query.error().text));
  return collect_rows(*query, map_note_row);
}

std::expected<std::vector<LinkTargetRow>, std::string> list_unresolved_links(base::Connection& db) {
  return link_target_rows(db, kUnresolvedSql);
}

namespace {

// Steps the query's rows (id, target, then an optional position) into `out`; each position goes
// to `positions` when given. Answers false, having stopped, at a position that is neither an
// integer nor NULL.
std::expected<bool, std::string> read_link_targets(base::Query& query, LinkTargetList& out,
                                                   std::vector<std::optional<std::int64_t>>* positions) {
  for (;;) {
    auto row = query.step();
    if (!row) return std::unexpected(std::move(row.error().text));
    if (!*row) return true;
    // Views into the query's current row, valid only until the next step; add copies their text
    // before that.
    auto id = query.text_view(0);
    if (!id) return std::unexpected(std::move(id.error().text));
    auto target = query.text_view(1);
    if (!target) return std::unexpected(std::move(target.error().text));
    if (positions != nullptr) {
      // Stops without an error; list_link_targets then drops the partly filled list and reads
      // again.
      auto position = query.optional_integer(2);
      if (!position) return false;
      // Pushed once per row, so that positions[i] belongs to row i of the list, which the later
      // sort relies on.
      positions->push_back(*position);
    }
    if (!out.add(*id, *target)) return std::unexpected(std::string(kTooManyTargets));
  }
}

}  // namespace

std::expected<LinkTargetList, std::string> list_link_targets(base::Connection& db) {
  LinkTargetList read;
  std::vector<std::optional<std::int64_t>> positions;
  std::expected<bool, std::string> whole;
  {
    auto query = db.prepare(kTargetsInTableOrderSql);
    if (!query) return std::unexpected(std::move(query.error().text));
    whole = read_link_targets(*query, read, &positions);
  }
  if (!whole) return std::unexpected(std::move(whole.error()));
  if (!*whole) {
    LinkTargetList ordered;
    auto query = db.prepare(kTargetsSql);
    if (!query) return std::unexpected(std::move(query.error().text));
    if (auto done = read_link_targets(*query, ordered, nullptr); !done) return std::unexpected(std::move(done.error()));
    return ordered;
  }
  // By source id (byte for byte, as SQLite compares them), then position (NULL first); equal keys
  // keep the table's order.
  const std::vector<LinkTargetList::Row>& rows = read.rows();
  // Row numbers are sorted instead of rows, because positions are kept in a separate vector and
  // must be looked up by the original number.
  std::vector<std::uint32_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  // Rows (b, 1), (a, NULL), (a, 0) come out as 1, 2, 0: a before b, and an empty optional sorts
  // below any integer.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (const auto by_id = read.id(rows[a]) <=> read.id(rows[b]); by_id != 0) return by_id < 0;
    return positions[a] < positions[b];
  });
  // Copied into a second list because ids are shared only between neighbours: once sorted, the
  // rows of a note are adjacent and its id is held once.
  LinkTargetList out;
  for (std::uint32_t i : order) {
    if (!out.add(read.id(rows[i]), read.target(rows[i]))) return std::unexpected(std::string(kTooManyTargets));
  }
  return out;
}

std::expected<std::vector<NoteLinkTargets>, std::string> list_note_link_targets(
    base::Connection& db, const std::vector<std::string>& paths) {
  // Prepared first, so a statement that cannot be prepared fails before any lookup.
  if (auto ready = db.prepare(kNoteTargetsSql); !ready) {
    return std::unexpected(std::move(ready.error().text));
  }
  std::vector<NoteLinkTargets> out;
  for (const std::string& path : paths) {
    auto meta = read_note_meta(db, path);
    if (!meta) return std::unexpected(std::move(meta.error()));
    // The result can be shorter than the paths, so callers must match by id and not by index. A
    // path given twice yields two pairs, and a note without targets yields a pair with an empty
    // list.
    if (!*meta) continue;
    auto query = db.prepare(kNoteTargetsSql);
    if (!query) return std::unexpected(std::move(query.error().text));
    query->bind(1, (*meta)->id);
    auto targets = collect_rows(*query, map_text_row);
    if (!targets) return std::unexpected(std::move(targets.error().text));
    out.emplace_back(std::move((*meta)->id), std::move(*targets));
  }
  return out;
}

}  // namespace tavlen::index
