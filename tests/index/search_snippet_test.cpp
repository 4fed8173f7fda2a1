// The search snippet against FTS5's own snippet() on generated text: every row of every match, for
// the column and width the search asks and for others, must read the same.
#include "index/search_snippet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/index_fixture.h"

namespace tavlen::index {
namespace {

class SearchSnippet : public testing::ChannelTest {
 protected:
  // Fills the full-text table with generated rows: words of a small vocabulary with sentence ends
  // ('.', ':'), apostrophes, commas and runs of blanks, of every length from empty to long notes in
  // which a common word stands thousands of times.
  void fill(int rows) {
    const char* const words[] = {"node", "fixed", "stream", "buffer", "node", "nodes", "fix",
                                 "stem", "node", "bufferless", "alpha", "b\xC3\xA9ta"};
    const char* const gaps[] = {" ", " ", " ", ". ", ": ", "'s ", ", ", "  \n", ".\n\n", " ", ":", " . "};
    std::uint32_t seed = 7;
    auto next = [&](std::uint32_t n) {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) % n;
    };
    exec("DELETE FROM notes_fts");
    for (int row = 1; row <= rows; ++row) {
      std::string title = std::string(words[next(std::size(words))]) + " " + words[next(std::size(words))];
      std::string body;
      std::uint32_t length = row % 100 == 0 ? 1500 + next(1000) : row % 9 == 0 ? 0 : next(row % 3 ? 40 : 400);
      if (row % 13 == 0) body = "  \n";
      for (std::uint32_t w = 0; w < length; ++w) {
        body += words[row % 100 == 0 && next(3) ? 0 : next(std::size(words))];
        body += gaps[next(std::size(gaps))];
      }
      auto query = c().prepare("INSERT INTO notes_fts (rowid, title, body) VALUES (?1, ?2, ?3)");
      ASSERT_TRUE(query) << query.error().text;
      query->bind(1, std::int64_t{row}).bind(2, title).bind(3, body);
      auto done = query->step();
      ASSERT_TRUE(done) << done.error().text;
    }
  }
};

TEST_F(SearchSnippet, ReadsAsFtsOwnSnippetForEveryRowOfEveryMatch) {
  fill(400);
  const char* const expressions[] = {
      "\"node\"*",  "\"fixed\"* AND \"node\"*", "\"stream\"* AND \"buffer\"*", "\"node's\"*",
      "\"fixed node\"", "\"n\"* AND \"node\"", "\"b\"*",  "\"alpha\" OR \"stem\"", "\"zzz\" OR \"fix\"",
      "\"bu\"* AND \"buffer\" AND \"bufferless\"", "\"node node\"*", "\"beta\"*"};
  struct Shape {
    int column;
    int width;
  };
  const Shape shapes[] = {{1, 12}, {1, 1}, {1, 5}, {1, 64}, {-1, 12}, {0, 7}};
  std::size_t compared = 0;
  for (const char* expression : expressions) {
    for (Shape shape : shapes) {
      const std::string args = std::to_string(shape.column) +
                               ", CAST(X'FE' AS TEXT), CAST(X'FF' AS TEXT), '\xE2\x80\xA6', " +
                               std::to_string(shape.width);
      auto query = c().prepare("SELECT rowid, snippet(notes_fts, " + args + "), tavlen_search_snippet(notes_fts, " +
                               args + ") FROM notes_fts WHERE notes_fts MATCH ?1");
      ASSERT_TRUE(query) << query.error().text;
      query->bind(1, expression);
      for (;;) {
        auto row = query->step();
        ASSERT_TRUE(row) << expression << ": " << row.error().text;
        if (!*row) break;
        ++compared;
        EXPECT_EQ(query->column_text(2), query->column_text(1))
            << expression << " column " << shape.column << " width " << shape.width << " row "
            << query->column_int(0);
      }
    }
  }
  EXPECT_GT(compared, 10000u);
}

}  // namespace
}  // namespace tavlen::index
