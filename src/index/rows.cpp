/*
 * Turns query result rows into typed values, prepares search text in both directions, and supplies
 * the decisions an index rebuild takes about files and folders. The row readers go by column
 * position, so each SELECT must list its columns in the order its reader expects, and the first
 * column that cannot be read ends the row with that error. For search, typed text becomes quoted
 * prefix terms on the way in, and a marked snippet becomes HTML on the way out. The rebuild
 * helpers only report or log: removing stale folders is left to the caller.
 */
#include "index/rows.h"

#include <sys/stat.h>
#include <unicode/uchar.h>

#include "base/unicode_text.h"
#include "core/log_pseudonym.h"
#include "index/batch.h"
#include "index/index_log.h"

namespace tavlen::index {

// ---- Row readers ----

std::expected<TagCount, std::string> map_tag_count_row(const base::Query& row) {
  auto name = row.text(0);
  if (!name) return std::unexpected(name.error());
  auto count = row.integer(1);
  if (!count) return std::unexpected(count.error());
  return TagCount{std::move(*name), *count};
}

std::expected<TextPair, std::string> map_text_pair_row(const base::Query& row) {
  auto first = row.text(0);
  if (!first) return std::unexpected(first.error());
  auto second = row.text(1);
  if (!second) return std::unexpected(second.error());
  return TextPair{std::move(*first), std::move(*second)};
}

// Expects id, path, title and snippet as columns 0 to 3. Only the snippet becomes HTML; the other
// three stay as stored, so they are still plain text to whoever displays them.
std::expected<SearchHit, std::string> escape_search_snippet(const base::Query& row) {
  auto snippet = row.text(3);
  if (!snippet) return std::unexpected(snippet.error());
  SearchHit hit;
  hit.snippet = escape_snippet_html(*snippet);
  for (auto [column, field] : {std::pair{0, &hit.id}, {1, &hit.path}, {2, &hit.title}}) {
    auto text = row.text(column);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  return hit;
}

std::expected<BacklinkRow, std::string> map_backlink_row(const base::Query& row) {
  BacklinkRow out;
  for (auto [column, field] : {std::pair{0, &out.id}, {1, &out.path}, {2, &out.title}}) {
    auto text = row.text(column);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  auto link_text = row.optional_text(3);
  if (!link_text) return std::unexpected(link_text.error());
  // A NULL link text reads as an empty string, so callers cannot tell the two apart;
  // `map_link_across_row` keeps that difference.
  out.link_text = link_text->value_or("");
  return out;
}

std::expected<std::string, base::Failure> map_text_row(const base::Query& row) {
  return row.text(0);
}

std::expected<NoteTitleRow, std::string> map_note_title_row(const base::Query& row) {
  auto id = row.text(0);
  if (!id) return std::unexpected(id.error());
  auto path = row.text(1);
  if (!path) return std::unexpected(path.error());
  auto title = row.optional_text(2);
  if (!title) return std::unexpected(title.error());
  return NoteTitleRow{std::move(*id), std::move(*path), title->value_or("")};
}

std::expected<LinkAcrossRow, std::string> map_link_across_row(const base::Query& row) {
  auto source = row.text(0);
  if (!source) return std::unexpected(source.error());
  auto target = row.text(1);
  if (!target) return std::unexpected(target.error());
  auto text = row.optional_text(2);
  if (!text) return std::unexpected(text.error());
  return LinkAcrossRow{std::move(*source), std::move(*target), std::move(*text)};
}

// Reuses `map_note_title_row` for columns 0 to 2, so a change to that column order applies here
// too. Column 3 is the modification time, with NULL read as 0.
std::expected<NoteRow, std::string> map_note_row(const base::Query& row) {
  auto base = map_note_title_row(row);
  if (!base) return std::unexpected(base.error());
  auto mtime = row.optional_integer(3);
  if (!mtime) return std::unexpected(mtime.error());
  return NoteRow{std::move(base->id), std::move(base->path), std::move(base->title),
                 mtime->value_or(0)};
}

// ---- Search ----

namespace {

bool is_word_character(char32_t cp) {
  UChar32 c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}

// Adds at most one term for a word without whitespace. For example, `foo"bar` gives `"foo bar"*`,
// `C++` gives `"C"*`, and `--` gives nothing.
void append_term(std::vector<std::string>& terms, std::string_view word) {
  std::string kept;
  bool any_word_character = false;
  // No increment here: `next_code_point` moves `i` past the character it reads, which makes `i -
  // start` its length in bytes.
  for (std::size_t i = 0; i < word.size();) {
    std::size_t start = i;
    char32_t cp = base::next_code_point(word, i);
    if (is_word_character(cp)) {
      any_word_character = true;
      kept.append(word.substr(start, i - start));
    } else if (cp == '-' || cp == '_') {
      kept += static_cast<char>(cp);
    } else {
      kept += ' ';  // a dropped character separates the word's parts
    }
  }
  // Besides skipping words of pure punctuation, this guarantees a non-space in `kept`, so neither
  // search below returns `npos`.
  if (!any_word_character) return;
  std::size_t first = kept.find_first_not_of(' ');
  std::size_t last = kept.find_last_not_of(' ');
  // A double quote in the word has already become a space, so nothing inside can close the quoted
  // string early. The star after it asks for a prefix match.
  terms.push_back("\"" + kept.substr(first, last - first + 1) + "\"*");
}

}  // namespace

// Splits on Unicode whitespace, one candidate term per word. An empty or blank query, or one of
// punctuation alone, gives an empty list.
std::vector<std::string> build_search_terms(std::string_view query) {
  std::vector<std::string> terms;
  std::size_t word_start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < query.size();) {
    std::size_t start = i;
    char32_t cp = base::next_code_point(query, i);
    bool space = u_isUWhiteSpace(static_cast<UChar32>(cp));
    if (space && in_word) {
      append_term(terms, query.substr(word_start, start - word_start));
      in_word = false;
    } else if (!space && !in_word) {
      word_start = start;
      in_word = true;
    }
  }
  // The loop closes a word only when it meets whitespace, so a word that runs to the end of the
  // query is added here.
  if (in_word) append_term(terms, query.substr(word_start));
  return terms;
}

std::string escape_snippet_html(std::string_view snippet) {
  std::string out;
  out.reserve(snippet.size() + 16);
  // One pass over the original bytes, so the `&` of an entity just written is never escaped again.
  // The mark tags are written here rather than in the snippet, as their angle brackets would
  // otherwise be escaped. Multi-byte UTF-8 passes through the default case.
  for (char c : snippet) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case kMarkOpen: out += "<mark>"; break;
      case kMarkClose: out += "</mark>"; break;
      default: out += c;
    }
  }
  return out;
}

// ---- Rebuild support ----

std::optional<std::int64_t> file_mtime_secs(const std::filesystem::path& file) {
  struct stat info {};
  // Keeps whole seconds only, so two writes within one second look the same. A failed `stat` and a
  // time before 1970 both give nothing.
  if (::stat(file.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

bool path_is_under_any(std::string_view path, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (path == folder) return true;
    // The slash check keeps the match on a folder boundary: `work` covers `work/a.md` but not
    // `workshop/a.md`. The size check comes first so that the index is in range. Folders are
    // expected without a trailing slash.
    if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') {
      return true;
    }
  }
  return false;
}

std::expected<std::vector<std::string>, base::Failure> collect_stale_folders(
    base::Connection& db, const std::set<std::string, std::less<>>& seen,
    const std::vector<std::string>& kept) {
  auto query = db.prepare("SELECT path FROM folders");
  if (!query) return std::unexpected(query.error());
  auto paths = collect_rows(*query, map_text_row);
  if (!paths) return std::unexpected(paths.error());
  std::vector<std::string> stale;
  // `seen` must hold the exact path, while an entry of `kept` also protects everything below it.
  for (std::string& path : *paths) {
    if (!seen.contains(path) && !path_is_under_any(path, kept)) stale.push_back(std::move(path));
  }
  return stale;
}

std::expected<void, base::Failure> rebuild_read_failure(IndexTimings& timings,
                                                        std::string_view relative,
                                                        base::Failure failure) {
  // `read_failure_kind` tells the two cases apart: when set, the failure came from reading the
  // file and the rebuild goes on; when unset, it is passed back to the caller.
  if (!timings.read_failure_kind) return std::unexpected(std::move(failure));
  index_log(LogLevel::Warn, "[index] rebuild: cannot read " + core::isolate_text(relative) +
                                ", keeping its row: " + io_kind_name(*timings.read_failure_kind));
  // Cleared once logged, or the next failure of another sort would be mistaken for a read failure
  // and swallowed.
  timings.read_failure_kind.reset();
  return {};
}

}  // namespace tavlen::index
