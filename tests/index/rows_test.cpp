/*
 * Checks the code between the index's SQL and its callers: typed text becomes full-text terms,
 * result rows become values, snippets become HTML, and a rebuild sorts out folders and read
 * failures. The SearchTerms tests compare plain strings. The Rows tests use a fixture channel and
 * its connection c(), where a prepared statement goes to collect_rows together with a row mapper.
 * The VACUUM test joins these parts, running a built term as a real MATCH over notes indexed from
 * files.
 */
#include "index/rows.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include "index/batch.h"
#include "support/index_fixture.h"

namespace tavlen::index {
namespace {

using testing::LogCapture;
using testing::TempChannel;
using Lines = std::vector<std::string>;

TEST(SearchTerms, WordsToPrefixTerms) {
  struct Case {
    std::string query;
    Lines terms;
  };
  // White space separates terms, while punctuation inside a word becomes a space within one quoted
  // phrase: don't gives "don t"*. Quoting also keeps OR a plain word instead of an FTS5 operator.
  // Hyphen and underscore survive inside a word, but a word with no letter or number gives no
  // term. Some literals are split in two because a hex escape would otherwise swallow a following
  // letter such as b.
  const Case cases[] = {
      {"foo bar", {"\"foo\"*", "\"bar\"*"}},
      {"  foo\t\xE2\x80\x83" "bar\n", {"\"foo\"*", "\"bar\"*"}},  // U+2003 is White_Space
      {"x++ (plan)", {"\"x\"*", "\"plan\"*"}},
      {"don't x+y", {"\"don t\"*", "\"x y\"*"}},
      {"***", {}},
      {"-- _ \"\"", {}},
      {"na\xC3\xAFve-\xC3\xBC" "ber_x", {"\"na\xC3\xAFve-\xC3\xBC" "ber_x\"*"}},
      {"\xD9\xA3 \xE2\x85\xA2 \xC2\xBD", {"\"\xD9\xA3\"*", "\"\xE2\x85\xA2\"*", "\"\xC2\xBD\"*"}},
      {"a\"OR\"b", {"\"a OR b\"*"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(build_search_terms(c.query), c.terms) << c.query;
}

TEST(SearchTerms, SnippetEscaping) {
  // The bytes FE and FF mark the match; neither can occur in valid UTF-8, so note text cannot
  // imitate them. Other control bytes pass through unchanged.
  EXPECT_EQ(escape_snippet_html("a <b> & 'c' \xFEword\xFF \"q\" \x01not\x02"),
            "a &lt;b&gt; &amp; &#39;c&#39; <mark>word</mark> &quot;q&quot; \x01not\x02");
}

class Rows : public testing::ChannelTest {};

TEST_F(Rows, ReadersRefuseNullTextAndReadOptionalColumns) {
  ASSERT_TRUE(c().exec("INSERT INTO notes (id, path, title, mtime) VALUES "
                       "('a', 'a.md', NULL, NULL), ('b', 'b.md', 'B', 7)"));
  auto query = c().prepare("SELECT id, path, title, mtime FROM notes ORDER BY id");
  auto notes = collect_rows(*query, map_note_row);
  ASSERT_TRUE(notes) << notes.error();
  ASSERT_EQ(notes->size(), 2u);
  EXPECT_EQ((*notes)[0].title, "");
  EXPECT_EQ((*notes)[0].mtime, 0);
  EXPECT_EQ((*notes)[1].mtime, 7);

  // The same NULL title that map_note_row reads as empty is an error here, and one refused row
  // fails the whole collection.
  auto titles = c().prepare("SELECT id, title FROM notes ORDER BY id");
  auto pairs = collect_rows(*titles, map_text_pair_row);
  ASSERT_FALSE(pairs);
  EXPECT_NE(pairs.error().find("NULL"), std::string::npos) << pairs.error();

  auto links = c().prepare("SELECT 'n', 'a', NULL");
  auto link = collect_rows(*links, map_link_across_row);
  ASSERT_TRUE(link);
  EXPECT_EQ((*link)[0].target, "a");
  EXPECT_FALSE((*link)[0].link_text);

  // The casts put the raw marker bytes into the text, since SQLite does not check that it is valid
  // UTF-8.
  auto search = c().prepare("SELECT 'i', 'p', 't', 'x <y> ' || CAST(X'FE' AS TEXT) || 'z' || CAST(X'FF' AS TEXT)");
  auto hits = collect_rows(*search, escape_search_snippet);
  ASSERT_TRUE(hits);
  EXPECT_EQ((*hits)[0].snippet, "x &lt;y&gt; <mark>z</mark>");
  EXPECT_EQ((*hits)[0].id + (*hits)[0].path + (*hits)[0].title, "ipt");
}

TEST_F(Rows, SearchAndRemovalsStayRightAfterVacuum) {
  // Gaps in the notes' rowids, then VACUUM: the full-text rows must still belong to their notes.
  for (int i = 0; i < 30; ++i) {
    channel.write("n" + std::to_string(i) + ".md", "word" + std::to_string(i) + " common");
  }
  std::vector<std::filesystem::path> all;
  for (int i = 0; i < 30; ++i) all.push_back(channel.path("n" + std::to_string(i) + ".md"));
  ASSERT_TRUE(index_notes(c(), channel.root(), all));
  std::vector<std::filesystem::path> odd;
  for (int i = 1; i < 30; i += 2) odd.push_back(all[i]);
  ASSERT_TRUE(remove_indexed_paths(c(), channel.root(), odd));
  // VACUUM may renumber the rowids of a table without an INTEGER PRIMARY KEY, and the search joins
  // on rowid.
  ASSERT_TRUE(c().exec("VACUUM"));

  auto search = [&](const std::string& word) {
    auto query = c().prepare(
        "SELECT n.path FROM notes_fts JOIN notes n ON n.rowid = notes_fts.rowid "
        "WHERE notes_fts MATCH ?1 ORDER BY n.path");
    query->bind(1, build_search_terms(word).front());
    return *collect_rows(*query, map_text_row);
  };
  // Terms match by prefix, so the words are chosen with care: no number below 30 other than 8
  // itself begins with 8.
  EXPECT_EQ(search("word8"), Lines{"n8.md"});
  EXPECT_EQ(search("word9"), Lines{});
  EXPECT_EQ(search("common").size(), 15u);
  ASSERT_TRUE(forget_indexed_path(c(), channel.root(), all[8]));
  EXPECT_EQ(search("word8"), Lines{});
  // Removing n8 must take its own full-text row and not a neighbour's: 15 even notes less one
  // leaves 14.
  EXPECT_EQ(search("word10"), Lines{"n10.md"});
  EXPECT_EQ(testing::value(c(), "SELECT count(*) FROM notes_fts"), "14");
}

TEST_F(Rows, RebuildHelpers) {
  channel.write("new.md", "x");
  channel.write("old.md", "x");
  // Ten seconds before 1970, for both access and modification time; such a file gives no time,
  // just like a missing one.
  struct timeval before_epoch[2] = {{-10, 0}, {-10, 0}};
  ASSERT_EQ(utimes(channel.path("old.md").c_str(), before_epoch), 0);
  EXPECT_TRUE(file_mtime_secs(channel.path("new.md")));
  EXPECT_FALSE(file_mtime_secs(channel.path("old.md")));
  EXPECT_FALSE(file_mtime_secs(channel.path("missing.md")));

  const std::vector<std::string> kept = {"notes/private"};
  EXPECT_TRUE(path_is_under_any("notes/private", kept));
  EXPECT_TRUE(path_is_under_any("notes/private/sub/b.md", kept));
  // A shared beginning is not enough: the match must end at a slash or at the end of the path.
  EXPECT_FALSE(path_is_under_any("notes/privateer.md", kept));

  ASSERT_TRUE(c().exec("INSERT INTO folders (id, path) VALUES ('a', 'a'), ('gone', 'gone'),"
                       " ('notes/private/x', 'notes/private/x')"));
  // Folder a is in the given list and notes/private/x lies under a kept path, which leaves only
  // gone.
  auto stale = collect_stale_folders(c(), {"a"}, kept);
  ASSERT_TRUE(stale);
  EXPECT_EQ(*stale, Lines{"gone"});

  IndexTimings timings;
  // Without a recorded read failure the failure is passed on whole, its kind with it.
  auto passed = rebuild_read_failure(timings, "a.md",
                                     base::Failure("database is locked", base::FailureKind::busy));
  ASSERT_FALSE(passed);
  EXPECT_EQ(passed.error().text, "database is locked");
  EXPECT_TRUE(passed.error().busy());
  timings.read_failure_kind = IoKind::NotFound;
  LogCapture log;
  EXPECT_TRUE(rebuild_read_failure(timings, "a.md", base::Failure("No such file")));
  // The recorded kind is used up by the call, so a later failure is not taken for this one.
  EXPECT_FALSE(timings.read_failure_kind);
  EXPECT_TRUE(log.contains(LogLevel::Warn, "[index] rebuild: cannot read \xE2\x81\xA8" "a.md"
                                           "\xE2\x81\xA9, keeping its row: NotFound"));
}

}  // namespace
}  // namespace tavlen::index
