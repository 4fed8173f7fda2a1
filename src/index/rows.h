// What the index's queries share: the row readers (column order and which columns may be NULL),
// the full-text search terms built from the user's words, the escaping of search snippets, and
// the small helpers of the rebuild (file times, folders left alone, stale folder rows, tolerated
// read failures). Pure functions over a row or a value; the readers run on the connection of
// their caller, who holds the channel's index lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite.h"
#include "index/upsert.h"

namespace tavlen::index {

// ---- Row readers: each reads the current row's columns by position ----

struct TagCount {
  std::string name;
  std::int64_t count = 0;
};
struct TextPair {
  std::string first;
  std::string second;
};
struct SearchHit {
  std::string id;
  std::string path;
  std::string title;
  std::string snippet;  // escaped HTML with <mark> around matches
};
struct BacklinkRow {
  std::string id;
  std::string path;
  std::string title;
  std::string link_text;  // NULL reads as ""
};
struct NoteTitleRow {
  std::string id;
  std::string path;
  std::string title;  // NULL reads as ""
};
struct LinkAcrossRow {
  std::string src_note_id;
  std::string target;
  std::optional<std::string> link_text;
};
struct NoteRow {
  std::string id;
  std::string path;
  std::string title;      // NULL reads as ""
  std::int64_t mtime = 0;  // NULL reads as 0
};

std::expected<TagCount, std::string> map_tag_count_row(const base::Query& row);
std::expected<TextPair, std::string> map_text_pair_row(const base::Query& row);
std::expected<SearchHit, std::string> escape_search_snippet(const base::Query& row);
std::expected<BacklinkRow, std::string> map_backlink_row(const base::Query& row);
std::expected<std::string, base::Failure> map_text_row(const base::Query& row);
std::expected<NoteTitleRow, std::string> map_note_title_row(const base::Query& row);
std::expected<LinkAcrossRow, std::string> map_link_across_row(const base::Query& row);
std::expected<NoteRow, std::string> map_note_row(const base::Query& row);

// Steps `query` to its end and reads every row; the first row that fails is the answer, as the
// reader's failure type.
template <typename Reader>
auto collect_rows(base::Query& query, Reader reader)
    -> std::expected<std::vector<typename decltype(reader(query))::value_type>,
                     typename decltype(reader(query))::error_type> {
  std::vector<typename decltype(reader(query))::value_type> out;
  for (;;) {
    auto row = query.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    auto record = reader(query);
    if (!record) return std::unexpected(record.error());
    out.push_back(std::move(*record));
  }
}

// ---- Search ----

// One FTS5 prefix term per word of the query: the query is split at White_Space; of each word the
// alphabetic and numeric characters, "-" and "_" are kept, every other character becoming a space
// inside the quotes (`don't` gives "don t"*); a word with no letter or number left is skipped.
std::vector<std::string> build_search_terms(std::string_view query);

// The marks the snippet puts around a matched term: bytes valid UTF-8 never holds, and the indexed
// text is checked UTF-8, so no byte of a note can be read as a mark. snippet() is given them as
// CAST(X'FE' AS TEXT) and CAST(X'FF' AS TEXT).
inline constexpr char kMarkOpen = '\xFE';
inline constexpr char kMarkClose = '\xFF';

// HTML-escapes a snippet (" & ' < >), then turns kMarkOpen/kMarkClose into <mark> and </mark>.
std::string escape_snippet_html(std::string_view snippet);

// ---- Rebuild support ----

// Whole seconds since the epoch of the file's modification time (links followed); nothing when
// the metadata cannot be read or the time lies before 1970.
std::optional<std::int64_t> file_mtime_secs(const std::filesystem::path& file);

// True when `path` equals one of `folders` or lies under one of them.
bool path_is_under_any(std::string_view path, const std::vector<std::string>& folders);

// The stored folder paths that the walk did not see and that are not under a kept folder.
std::expected<std::vector<std::string>, base::Failure> collect_stale_folders(
    base::Connection& db, const std::set<std::string, std::less<>>& seen,
    const std::vector<std::string>& kept);

// A failed upsert during a rebuild: a recorded read failure is logged ("[index] rebuild: cannot
// read {path}, keeping its row: {kind}"), cleared and answered as handled; any other failure is
// passed on whole, its kind with it.
std::expected<void, base::Failure> rebuild_read_failure(IndexTimings& timings,
                                                        std::string_view relative,
                                                        base::Failure failure);

}  // namespace tavlen::index
