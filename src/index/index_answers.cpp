#include "index/index_answers.h"

#include <limits>

#include "index/note_queries.h"

namespace tavlen::index {

namespace {

constexpr const char* kCountLinksSql =
    "SELECT COUNT(dst_note_id), COUNT(*) - COUNT(dst_note_id) FROM links";

constexpr const char* kUnresolvedSql =
    "SELECT src_note_id, COALESCE(dst_path_raw, '') FROM links\n"
    "              WHERE dst_note_id IS NULL\n"
    "              ORDER BY src_note_id, position";

constexpr const char* kTargetsSql =
    "SELECT src_note_id, dst_path_raw FROM links\n"
    "             WHERE dst_path_raw IS NOT NULL AND dst_path_raw <> ''\n"
    "             ORDER BY src_note_id, position";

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

bool LinkTargetList::add(std::string_view id, std::string_view target) {
  constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max();
  const bool same_note = !rows_.empty() && this->id(rows_.back()) == id;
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

std::expected<LinkTargetList, std::string> list_link_targets(base::Connection& db) {
  auto query = db.prepare(kTargetsSql);
  if (!query) return std::unexpected(std::move(query.error().text));
  LinkTargetList out;
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(std::move(row.error().text));
    if (!*row) return out;
    auto id = query->text_view(0);
    if (!id) return std::unexpected(std::move(id.error().text));
    auto target = query->text_view(1);
    if (!target) return std::unexpected(std::move(target.error().text));
    if (!out.add(*id, *target)) return std::unexpected(std::string("the channel's link targets are too many to read at once"));
  }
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
