#include "index/search_snippet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tavlen::index {

namespace {

constexpr const char* kSnippetFunction = "tavlen_search_snippet";

// One hit of the row: the query's phrase, the column and the token it starts at.
struct RowHit {
  int phrase = 0;
  int column = 0;
  int token = 0;
};

// The row's hits in FTS5's order: by column, then by token.
int read_row_hits(const Fts5ExtensionApi* api, Fts5Context* fts, std::vector<RowHit>& hits) {
  int count = 0;
  int rc = api->xInstCount(fts, &count);
  hits.reserve(rc == SQLITE_OK ? static_cast<std::size_t>(count) : 0);
  for (int i = 0; rc == SQLITE_OK && i < count; ++i) {
    RowHit hit;
    rc = api->xInst(fts, i, &hit.phrase, &hit.column, &hit.token);
    hits.push_back(hit);
  }
  return rc;
}

// The first token of each sentence of a column: its first token, and each token that follows
// blanks after a '.' or a ':'.
struct SnippetSentences {
  std::string_view text;
  int position = 0;
  std::vector<int> starts;
};

int find_snippet_sentence(void* context, int flags, const char*, int, int start, int) {
  if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
  auto* finder = static_cast<SnippetSentences*>(context);
  if (finder->position == 0) {
    finder->starts.push_back(0);
  } else {
    int i = start - 1;
    char c = 0;
    for (; i >= 0; --i) {
      c = finder->text[static_cast<std::size_t>(i)];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    }
    if (i != start - 1 && (c == '.' || c == ':')) finder->starts.push_back(finder->position);
  }
  ++finder->position;
  return SQLITE_OK;
}

// The hits of one column that start within `width` tokens of a start that only moves forward,
// scored as the snippet scores a window: 1000 for each phrase met first, 1 for each met again.
class SnippetWindow {
 public:
  SnippetWindow(const std::vector<RowHit>& hits, std::size_t begin, std::size_t end,
            const std::vector<int>& sizes, int width)
      : hits_(hits), sizes_(sizes), lo_(begin), hi_(begin), end_(end), width_(width),
        seen_(sizes.size(), 0) {}

  void move_to(std::int64_t start) {
    while (lo_ < end_ && hits_[lo_].token < start) {
      if (lo_ < hi_) leave(hits_[lo_]);
      ++lo_;
    }
    if (hi_ < lo_) hi_ = lo_;
    while (hi_ < end_ && hits_[hi_].token < start + width_) enter(hits_[hi_++]);
  }
  int score() const { return 1000 * distinct_ + static_cast<int>(hi_ - lo_) - distinct_; }
  // The first token of the first hit in the window, -1 for none.
  int first() const { return hi_ > lo_ ? hits_[lo_].token : -1; }
  // The token after the last hit in the window, 0 for none.
  int last_end() const {
    return hi_ > lo_ ? hits_[hi_ - 1].token + sizes_[static_cast<std::size_t>(hits_[hi_ - 1].phrase)] : 0;
  }

 private:
  void enter(const RowHit& hit) {
    if (seen_[static_cast<std::size_t>(hit.phrase)]++ == 0) ++distinct_;
  }
  void leave(const RowHit& hit) {
    if (--seen_[static_cast<std::size_t>(hit.phrase)] == 0) --distinct_;
  }

  const std::vector<RowHit>& hits_;
  const std::vector<int>& sizes_;
  std::size_t lo_, hi_, end_;
  std::int64_t width_;
  std::vector<int> seen_;
  int distinct_ = 0;
};

// The hits of a column with overlapping hits joined into one, in order.
struct JoinedRowHits {
  const std::vector<RowHit>* hits = nullptr;
  const std::vector<int>* sizes = nullptr;
  int column = 0;
  std::size_t next_hit = 0;
  int start = -1;
  int end = -1;  // the last token

  void next() {
    start = end = -1;
    for (; next_hit < hits->size(); ++next_hit) {
      const RowHit& hit = (*hits)[next_hit];
      if (hit.column != column) continue;
      int last = hit.token - 1 + (*sizes)[static_cast<std::size_t>(hit.phrase)];
      if (start < 0) {
        start = hit.token;
        end = last;
      } else if (hit.token <= end) {
        if (last > end) end = last;
      } else {
        break;
      }
    }
  }
};

// The fragment being written: the tokens of a range of the column, its hits marked.
struct SnippetFragment {
  const char* text = nullptr;
  std::string_view open_mark, close_mark;
  int range_start = 0;
  int range_end = -1;  // the last token; 0 or less for the whole column
  JoinedRowHits joined;
  int position = 0;
  int copied = 0;  // the bytes of `text` written up to
  bool open = false;
  bool written = false;
  std::string out;

  // Appends at most `n` bytes of `z`, up to a NUL.
  void append(const char* z, int n) {
    written = true;
    std::size_t bytes = n < 0 ? std::strlen(z) : strnlen(z, static_cast<std::size_t>(n));
    out.append(z, bytes);
  }
  void append(std::string_view s) { append(s.data(), static_cast<int>(s.size())); }
};

// Tokenizing stops after the range's last token: no later token changes the fragment.
constexpr int kPastSnippet = SQLITE_DONE;

int write_snippet_token(void* context, int flags, const char*, int, int start, int end) {
  if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
  auto* f = static_cast<SnippetFragment*>(context);
  int position = f->position++;
  // A range that ends at the first token is no range at all: the whole column is written, as
  // snippet() does for a fragment of one token at the column's start.
  if (f->range_end > 0) {
    if (position < f->range_start) return SQLITE_OK;
    if (position > f->range_end) return kPastSnippet;
    if (f->range_start && position == f->range_start) f->copied = start;
  }
  // A mark left open closes before a token that is not part of the current hit.
  if (f->open && (position <= f->joined.start || f->joined.start < 0) && start > f->copied) {
    f->append(f->close_mark);
    f->open = false;
  }
  if (position == f->joined.start && !f->open) {
    f->append(f->text + f->copied, start - f->copied);
    f->append(f->open_mark);
    f->copied = start;
    f->open = true;
  }
  if (position == f->joined.end) {
    if (!f->open) {
      f->append(f->open_mark);
      f->open = true;
    }
    f->append(f->text + f->copied, end - f->copied);
    f->copied = end;
    f->joined.next();
  }
  if (f->range_end > 0 && position == f->range_end) {
    if (f->open) {
      if (f->joined.start >= 0 && position >= f->joined.start) {
        f->append(f->text + f->copied, end - f->copied);
        f->copied = end;
      }
      f->append(f->close_mark);
      f->open = false;
    }
    f->append(f->text + f->copied, end - f->copied);
    f->copied = end;
  }
  return SQLITE_OK;
}

std::string snippet_argument(sqlite3_value* value) {
  const unsigned char* text = sqlite3_value_text(value);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// tavlen_search_snippet(table, column, open mark, close mark, ellipsis, tokens): as snippet().
void search_snippet(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                    sqlite3_value** argv) {
  if (argc != 5) {
    sqlite3_result_error(result, "wrong number of arguments to function tavlen_search_snippet()", -1);
    return;
  }
  const int column = sqlite3_value_int(argv[0]);
  const std::string open_mark = snippet_argument(argv[1]);
  const std::string close_mark = snippet_argument(argv[2]);
  const std::string ellipsis = snippet_argument(argv[3]);
  const int width = sqlite3_value_int(argv[4]);

  std::vector<int> sizes(static_cast<std::size_t>(std::max(api->xPhraseCount(fts), 0)));
  for (std::size_t p = 0; p < sizes.size(); ++p) sizes[p] = api->xPhraseSize(fts, static_cast<int>(p));
  std::vector<RowHit> hits;
  int rc = read_row_hits(api, fts, hits);

  int best_column = column >= 0 ? column : 0;
  int best_start = 0;
  int best_score = 0;
  int column_size = 0;
  const int columns = api->xColumnCount(fts);
  for (int i = 0; rc == SQLITE_OK && i < columns; ++i) {
    if (column >= 0 && column != i) continue;
    const char* doc = nullptr;
    int doc_bytes = 0;
    if ((rc = api->xColumnText(fts, i, &doc, &doc_bytes)) != SQLITE_OK) break;
    SnippetSentences finder{std::string_view(doc ? doc : "", doc ? static_cast<std::size_t>(doc_bytes) : 0)};
    if ((rc = api->xTokenize(fts, doc, doc_bytes, &finder, find_snippet_sentence)) != SQLITE_OK) break;
    int doc_size = 0;
    if ((rc = api->xColumnSize(fts, i, &doc_size)) != SQLITE_OK) break;

    std::size_t begin = 0;
    while (begin < hits.size() && hits[begin].column != i) ++begin;
    std::size_t end = begin;
    while (end < hits.size() && hits[end].column == i) ++end;
    // A window at each hit, moved back to centre its hits; and one at the start of the hit's
    // sentence, which gains a little for starting one.
    SnippetWindow at_hit(hits, begin, end, sizes, width);
    SnippetWindow at_sentence(hits, begin, end, sizes, width);
    std::size_t sentence = 0;
    for (std::size_t k = begin; k < end; ++k) {
      const int token = hits[k].token;
      if (token > doc_size) {
        rc = SQLITE_CORRUPT_VTAB;
        break;
      }
      at_hit.move_to(token);
      const std::int64_t first = at_hit.first();
      const std::int64_t last = at_hit.last_end();
      std::int64_t adjusted = first - (width - (last - first)) / 2;
      if (adjusted + width > doc_size) adjusted = doc_size - width;
      if (adjusted < 0) adjusted = 0;
      if (at_hit.score() > best_score) {
        best_score = at_hit.score();
        best_column = i;
        best_start = static_cast<int>(adjusted);
        column_size = doc_size;
      }
      if (finder.starts.empty() || doc_size <= width) continue;
      while (sentence + 1 < finder.starts.size() && finder.starts[sentence + 1] <= token) ++sentence;
      const int from = finder.starts[sentence];
      if (from >= token) continue;
      at_sentence.move_to(from);
      const int score = at_sentence.score() + (from == 0 ? 120 : 100);
      if (score > best_score) {
        best_score = score;
        best_column = i;
        best_start = from;
        column_size = doc_size;
      }
    }
  }

  SnippetFragment fragment;
  int text_bytes = 0;
  if (rc == SQLITE_OK) rc = api->xColumnText(fts, best_column, &fragment.text, &text_bytes);
  if (rc == SQLITE_OK && column_size == 0) rc = api->xColumnSize(fts, best_column, &column_size);
  if (rc == SQLITE_OK && fragment.text != nullptr) {
    fragment.open_mark = open_mark;
    fragment.close_mark = close_mark;
    fragment.joined = JoinedRowHits{&hits, &sizes, best_column};
    fragment.joined.next();
    fragment.range_start = best_start;
    fragment.range_end = best_start + width - 1;
    if (best_start > 0) fragment.append(ellipsis);
    while (fragment.joined.start >= 0 && fragment.joined.start < best_start) fragment.joined.next();
    rc = api->xTokenize(fts, fragment.text, text_bytes, &fragment, write_snippet_token);
    if (rc == kPastSnippet) rc = SQLITE_OK;
    if (rc == SQLITE_OK) {
      if (fragment.open) fragment.append(close_mark);
      if (fragment.range_end >= column_size - 1) {
        fragment.append(fragment.text + fragment.copied, text_bytes - fragment.copied);
      } else {
        fragment.append(ellipsis);
      }
    }
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(result, rc);
  } else if (!fragment.written) {
    sqlite3_result_null(result);
  } else {
    sqlite3_result_text(result, fragment.out.data(), static_cast<int>(fragment.out.size()), SQLITE_TRANSIENT);
  }
}

}  // namespace

std::expected<void, base::Failure> register_search_snippet(base::Connection& db) {
  return db.create_fts5_function(kSnippetFunction, search_snippet);
}

}  // namespace tavlen::index
