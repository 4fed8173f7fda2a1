// What the vault checks, the statistics and the atlas read from a channel's index without parsing
// a file: link and tag counts, every note's row, the unresolved links, and the raw targets of the
// links, for the whole channel or for given notes.
//
// Read-only, one statement each, outside any explicit transaction. Takes no lock: the caller holds
// the channel's index lock for the call. A failing statement or row answers SQLite's own text; a
// list is answered whole or not at all.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/sqlite.h"
#include "index/rows.h"

namespace tavlen::index {

struct LinkCounts {
  std::int64_t resolved = 0;
  std::int64_t unresolved = 0;
  friend bool operator==(const LinkCounts&, const LinkCounts&) = default;
};

struct LinkTargetRow {
  std::string src_note_id;
  std::string target;  // the link's target as written
  friend bool operator==(const LinkTargetRow&, const LinkTargetRow&) = default;
};

// Link rows kept in one text: each row holds where its note's id and its target lie in `text`, so
// a channel's rows are read without an allocation per row. The rows of one note that follow each
// other share one copy of its id.
class LinkTargetList {
 public:
  struct Row {
    std::uint32_t id_at = 0;
    std::uint32_t id_size = 0;
    std::uint32_t target_at = 0;
    std::uint32_t target_size = 0;
  };

  // False, with nothing added, when the text would pass 4 GiB.
  bool add(std::string_view id, std::string_view target);
  std::size_t size() const { return rows_.size(); }
  const std::vector<Row>& rows() const { return rows_; }
  std::string_view id(const Row& row) const { return std::string_view(text_).substr(row.id_at, row.id_size); }
  std::string_view target(const Row& row) const {
    return std::string_view(text_).substr(row.target_at, row.target_size);
  }
  std::size_t text_size() const { return text_.size(); }

 private:
  std::string text_;
  std::vector<Row> rows_;
};

// A note's id with the raw targets of its links, in their order in the note.
using NoteLinkTargets = std::pair<std::string, std::vector<std::string>>;

std::expected<LinkCounts, std::string> count_links(base::Connection& db);

// Every tag name held, also those no note carries any more.
std::expected<std::int64_t, std::string> count_tags(base::Connection& db);

// Every note's id, path, title ("" for NULL) and mtime (0 for NULL), in the order SQLite yields.
std::expected<std::vector<NoteRow>, std::string> list_note_rows(base::Connection& db);

// The links without a resolved target ("" for a NULL raw target), by source id, then position.
std::expected<std::vector<LinkTargetRow>, std::string> list_unresolved_links(base::Connection& db);

// Every link with a non-empty raw target, resolved or not, by source id, then position.
std::expected<LinkTargetList, std::string> list_link_targets(base::Connection& db);

// For each path that names a note (compared exactly), in the given order: the note's id and its
// non-empty raw targets. Paths without a note give no pair.
std::expected<std::vector<NoteLinkTargets>, std::string> list_note_link_targets(
    base::Connection& db, const std::vector<std::string>& paths);

}  // namespace tavlen::index
