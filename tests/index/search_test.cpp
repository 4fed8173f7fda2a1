// Full-text search on a real channel database: the notes are written to disk and indexed through
// `index_notes`, then found through `search_note_text` and the shipped `search_notes` command.
#include "index/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>

#include "app/commands.h"
#include "docstore/doc_upkeep.h"
#include "index/batch.h"
#include "index/rebuild.h"
#include "json/reader.h"
#include "support/index_fixture.h"
#include "support/index_services.h"
#include "support/registered_channel.h"
#include "vaults/vault_state.h"

namespace tavlen::index {
namespace {

using Lines = std::vector<std::string>;

// Fixture over one indexed channel. Its helpers reduce a search to the paths it found, so a test
// can compare plain lists.
class Search : public testing::ChannelTest {
 protected:
  // The paths found, in rank order.
  Lines found(const std::string& query) {
    auto hits = search_note_text(c(), query);
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. A failed
    // search is therefore reported here, and the caller goes on with an empty list. The ternary
    // keeps `error()` from being read when the search succeeded.
    EXPECT_TRUE(hits) << query << ": " << (hits ? "" : hits.error());
    Lines paths;
    if (hits) {
      for (const SearchHit& hit : *hits) paths.push_back(hit.path);
    }
    return paths;
  }
  // For tests that ask which notes match and not how they rank. The expected lists must be written
  // in byte order, which puts `hello-only.md` before `hello.md` because '-' sorts before '.'.
  Lines found_sorted(const std::string& query) {
    Lines paths = found(query);
    std::sort(paths.begin(), paths.end());
    return paths;
  }
};

// All the notes sit in one index, so each query must also leave the other fifteen notes out. A new
// note can change the answer of an existing case: one holding a word that starts with "z", for
// example, would have to join the list for "z".
TEST_F(Search, QueriesFindTheNotesThatHoldEveryWord) {
  index({
      {"apostrophe.md", "I don't know yet"},
      {"obrien.md", "Lunch with O'Brien on Friday"},
      {"pi.md", "pi is roughly 3.14 and e is 2.71"},
      {"meeting.md", "# Meeting notes\n\nagenda for the week"},
      {"notes.md", "loose notes, no gathering"},
      {"arger.md", "So viel \xC3\x84rger im B\xC3\xBCro"},
      {"plus.md", "x+y equals z, and :tag: stays"},
      {"hello.md", "hello there, world"},
      {"hello-only.md", "hello there"},
      {"logic.md", "words like AND OR NOT NEAR"},
      {"dash.md", "foo-bar baz"},
      {"barrel.md", "foo barrel"},
      {"joined.md", "foobar"},
      {"snake.md", "call snake_case names"},
      {"square.md", "e = mc\xC2\xB2"},
      {"zebra.md", "# Zebra crossing\n\nnothing else"},
  });
  struct Case {
    std::string query;
    Lines paths;  // sorted
  };
  // Words match as prefixes after the text is split at punctuation. "3.1" becomes 3 and 1, and 1
  // begins the 14 of "3.14". "NOT" also finds "notes" and "nothing", which brings in three more
  // notes. "foo-bar" finds "foo barrel" but not "foobar", where no word starts with "bar". Queries
  // without a word answer an empty list and not an error.
  const Case cases[] = {
      {"don't", {"apostrophe.md"}},
      {"dont", {}},  // the apostrophe separates the word's parts, as in the note
      {"O'Brien", {"obrien.md"}},
      {"o'brien friday", {"obrien.md"}},
      {"3.14", {"pi.md"}},
      {"3.1", {"pi.md"}},
      {"meeting - notes", {"meeting.md"}},
      {"meeting notes", {"meeting.md"}},
      {"notes", {"meeting.md", "notes.md"}},
      {"mee", {"meeting.md"}},  // short prefixes
      {"ag", {"meeting.md"}},
      {"z", {"plus.md", "zebra.md"}},
      {"hello, world!", {"hello.md"}},
      {"hello", {"hello-only.md", "hello.md"}},
      {"x+y", {"plus.md"}},
      {":tag:", {"plus.md"}},
      {"NOT NEAR", {"logic.md"}},  // operators are words, and prefixes too
      {"OR NEAR", {"logic.md"}},
      {"NOT", {"logic.md", "meeting.md", "notes.md", "zebra.md"}},
      {"a\"OR\"b", {}},  // quotes can't open an expression of the user's own
      {"foo-bar", {"barrel.md", "dash.md"}},
      {"snake_case", {"snake.md"}},
      {"\xC3\x84rger", {"arger.md"}},
      {"\xC3\xA4rger", {"arger.md"}},
      {"arger buro", {"arger.md"}},
      {"mc\xC2\xB2", {"square.md"}},
      {"zebra", {"zebra.md"}},  // through the title alone
      {"", {}},
      {" \t\n", {}},
      {"!!! ???", {}},
      {"- _ *", {}},
  };
  // The brackets around the query keep the empty and the blank cases readable in a failure
  // message. Inside the loop `c` is the case and hides the fixture's `c()`.
  for (const Case& c : cases) EXPECT_EQ(found_sorted(c.query), c.paths) << "[" << c.query << "]";
}

TEST_F(Search, SnippetsAreEscapedWithMarksAroundMatchesOnly) {
  index({
      {"html.md", "a < bee & c \"q\" it's"},
      {"bytes.md", "wasp \x01stolen\x02 here"},
      {"title.md", "---\ntitle: Unicorn\n---\nplain body"},
      {"long.md", "one two three four five six seven eight nine ten eleven twelve thirteen "
                  "fourteen fifteen sixteen seventeen eighteen target nineteen twenty"},
  });
  auto hits = search_note_text(c(), "bee");
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  // The note's own `<`, `&` and quotes come out as entities while the `<mark>` tags stay literal,
  // so the tags in a snippet are those the search put in.
  EXPECT_EQ((*hits)[0].snippet, "a &lt; <mark>bee</mark> &amp; c &quot;q&quot; it&#39;s");

  // Control bytes of the note's own are no marks.
  hits = search_note_text(c(), "wasp");
  // Both conditions stand in one ASSERT, so `hits` is not dereferenced when the search failed, and
  // `(*hits)[0]` below is known to exist.
  ASSERT_TRUE(hits && hits->size() == 1);
  EXPECT_EQ((*hits)[0].snippet, "<mark>wasp</mark> \x01stolen\x02 here");

  hits = search_note_text(c(), "unicorn");
  ASSERT_TRUE(hits && hits->size() == 1);
  EXPECT_EQ((*hits)[0].title, "Unicorn");
  // The word is in the title only. The snippet is taken from the body, so it has nothing to mark
  // and shows plain body text instead.
  EXPECT_EQ((*hits)[0].snippet.find("<mark>"), std::string::npos) << (*hits)[0].snippet;
  EXPECT_NE((*hits)[0].snippet.find("plain body"), std::string::npos) << (*hits)[0].snippet;

  // The query is a prefix, yet the mark must cover the whole word "target". That is word 19 of 21,
  // and a snippet holds at most 12 words, so the text before it has to be cut.
  hits = search_note_text(c(), "targ");
  ASSERT_TRUE(hits && hits->size() == 1);
  // This refers into `hits`, so it is valid only until `hits` is assigned again.
  const std::string& cut = (*hits)[0].snippet;
  EXPECT_TRUE(cut.starts_with("\xE2\x80\xA6")) << cut;  // "…" where the text was cut
  EXPECT_NE(cut.find("<mark>target</mark>"), std::string::npos) << cut;
}

TEST_F(Search, BestMatchesFirstAndAtMostAHundred) {
  std::vector<std::pair<std::string, std::string>> notes;
  // With the two notes added below, 132 notes match. That is more than the 100 answered, and the
  // two best are added last, so neither could lead by order of insertion.
  for (int i = 0; i < 130; ++i) {
    notes.emplace_back("common" + std::to_string(i) + ".md",
                       "common word among many other filler words to make this body longer " +
                           std::to_string(i));
  }
  notes.emplace_back("best.md", "common common common");
  notes.emplace_back("good.md", "# Common\n\ncommon text");
  index(notes);
  Lines paths = found("common");
  // An ASSERT, because the next lines index into `paths`.
  ASSERT_EQ(paths.size(), 100u);
  EXPECT_EQ(paths[0], "best.md");
  EXPECT_EQ(paths[1], "good.md");
}

TEST_F(Search, OrderAndSnippetsAreThoseOfTheBm25OrderOfEveryMatch) {
  // Many matches of varied lengths and counts: the hits must be the first 100 rows of the whole
  // match ordered by bm25(notes_fts), with the same snippets (rows of equal score in any order).
  const char* const words[] = {"alpha", "alps", "beta", "best", "stone", "stem", "gamma", "atlas",
                               "lorem", "lore", "astral", "omega"};
  std::vector<std::pair<std::string, std::string>> notes;
  // A fixed seed and unsigned arithmetic, which wraps on overflow by definition, give the same 400
  // notes on every run.
  std::uint32_t seed = 11;
  for (int i = 0; i < 400; ++i) {
    // Every seventh note gets a title in its frontmatter, so title matches take part in the scores
    // too. Note 7, for instance, is titled "atlas n".
    std::string text = i % 7 ? "" : "---\ntitle: " + std::string(words[i % 12]) + " n\n---\n";
    // Bodies run from 3 to 39 words, since `i % 37` is 0 to 36. bm25 weighs length, so this
    // spreads the scores.
    for (int w = 0, n = 3 + i % 37; w < n; ++w) {
      seed = seed * 1664525u + 1013904223u;
      // The upper bits are used because the low bits of such a generator repeat after a short
      // cycle.
      text += std::string(words[(seed >> 16) % std::size(words)]) + (w % 9 == 8 ? ".\n" : " ");
    }
    notes.emplace_back("g/n" + std::to_string(i) + ".md", text);
  }
  index(notes);
  for (const char* query : {"a", "al", "st", "alpha stone", "lore", "omega atlas beta"}) {
    auto hits = search_note_text(c(), query);
    ASSERT_TRUE(hits) << hits.error();
    // The reference answer, in which `rows` joins the columns with '|'. The bytes FE and FF mark
    // the matches because they cannot occur in valid UTF-8 and so cannot be confused with note
    // text. The expression is pasted into a quoted SQL string, which works only while the queries
    // above hold no single quote.
    auto expected = testing::rows(
        c(), "SELECT n.id, snippet(notes_fts, 1, CAST(X'FE' AS TEXT), CAST(X'FF' AS TEXT), '…', 12), bm25(notes_fts) "
             "FROM notes_fts JOIN notes n ON n.rowid = notes_fts.rowid WHERE notes_fts MATCH '" +
                 search_match_expression(query) + "' ORDER BY bm25(notes_fts) LIMIT 100");
    ASSERT_EQ(hits->size(), expected.size()) << query;
    // Guards against an empty comparison: a query that matched next to nothing would let the loops
    // below pass without testing the order.
    ASSERT_GT(hits->size(), 10u) << query;
    // Scores of all matches, read without a LIMIT. A hit that ties with the last expected row may
    // be missing from `expected`, and its score must still be found.
    std::map<std::string, std::string> score_of;
    for (const std::string& row : testing::rows(
             c(), "SELECT n.id, bm25(notes_fts) FROM notes_fts JOIN notes n ON n.rowid = "
                  "notes_fts.rowid WHERE notes_fts MATCH '" + search_match_expression(query) + "'")) {
      score_of[row.substr(0, row.find('|'))] = row.substr(row.find('|') + 1);
    }
    std::map<std::string, std::string> snippet_of;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const std::string& row = expected[i];
      // Splitting at the first and the last bar leaves everything between them as the snippet. For
      // "n1|a b|-1.5" these are 2 and 6, so the snippet is the 3 characters from position 3, "a
      // b".
      std::size_t first = row.find('|'), last = row.rfind('|');
      snippet_of[row.substr(0, first)] = escape_snippet_html(row.substr(first + 1, last - first - 1));
      // Positions are compared by score and not by id, because rows of equal score may come in
      // either order. Both scores are texts printed by the same database, so equal values compare
      // equal without a tolerance.
      EXPECT_EQ(score_of[(*hits)[i].id], row.substr(last + 1)) << query << " at " << i;
    }
    for (const SearchHit& hit : *hits) {
      // A hit outside the expected rows can only be one of equal score at the cut.
      if (snippet_of.contains(hit.id)) {
        EXPECT_EQ(hit.snippet, snippet_of[hit.id]) << query;
      }
    }
  }
}

// The notes of a generated channel: words of a small vocabulary drawn with a strong skew (so that
// short prefixes and common pairs match most notes), titles, words with punctuation, and runs of
// identical notes whose scores tie.
std::vector<std::pair<std::string, std::string>> generated_notes(std::size_t count) {
  // 10 onsets, 6 vowels and 2 endings make 120 words; "st" with "a" gives "stan" and "starst".
  // Sharing few first letters makes short prefixes match many notes, and the "ä" words bring in
  // the folding of accents.
  std::vector<std::string> vocabulary;
  const char* const onsets[] = {"b", "st", "m", "t", "sh", "k", "l", "r", "d", "g"};
  const char* const vowels[] = {"a", "o", "i", "e", "ou", "\xC3\xA4"};
  for (const char* o : onsets) {
    for (const char* v : vowels) {
      vocabulary.push_back(std::string(o) + v + "n");
      vocabulary.push_back(std::string(o) + v + "r" + o);
    }
  }
  std::uint32_t seed = 5;
  // Answers 0 to n - 1, so n must not be 0. Each call moves the shared seed on, and an added or
  // removed call therefore changes all the notes generated after it.
  auto next = [&](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  auto skewed = [&] {  // the first words far more often than the last
    std::uint32_t n = static_cast<std::uint32_t>(vocabulary.size());
    // Each draw becomes the upper bound of the next, which pulls the index towards 0. If the inner
    // draw is 59, the middle one is at most 59 and the outer one at most that. The added 1 keeps
    // the argument of `next` above zero.
    return vocabulary[next(1 + next(1 + next(n)))];
  };
  std::vector<std::pair<std::string, std::string>> notes;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    // Six notes in every fifty, 180 of 1500. They differ only in the last word and have the same
    // length, so a query such as "same words" gives more equal scores than the 100 hits answered,
    // and the cut falls inside a tie.
    if (i % 50 < 6) {
      text = "same words for a tie " + vocabulary[i % 7];  // runs of equal scores
    } else {
      if (i % 3 == 0) text = "# " + skewed() + " " + vocabulary[next(vocabulary.size())] + "\n\n";
      for (std::size_t w = 0, n = 2 + next(120); w < n; ++w) {
        // The first "'s" follows word index 3 and the first full stop index 10, so punctuation
        // touches words in the middle of the text as well.
        text += skewed() + (w % 11 == 10 ? ". " : w % 17 == 3 ? "'s " : " ");
      }
    }
    notes.emplace_back("gen/n" + std::to_string(i) + ".md", text);
  }
  return notes;
}

// Queries of the kinds people type: words, pairs, one- to three-letter prefixes, titles, words
// with punctuation, words no note holds.
Lines generated_queries(const std::vector<std::pair<std::string, std::string>>& notes) {
  Lines queries;
  // Because 7 leaves 1 when divided by 6, the steps 0, 7, 14, 21, 28, 35 go through the six cases
  // of the switch in turn. A step that shares a factor with 6 would skip some of them.
  for (std::size_t i = 0; i < notes.size(); i += 7) {
    std::string text = notes[i].second;
    // Leading heading marks and spaces are skipped. The 40 counts bytes, so the longest query may
    // end inside a word, as unfinished typing does.
    std::string first = text.substr(text.find_first_not_of("# "), 40);
    std::string word = first.substr(0, first.find(' '));
    switch (i % 6) {
      case 0: queries.push_back(word); break;
      // Searching from behind the first word's space finds the end of the second: "same words for
      // a tie" gives "same words". Without a second space `find` answers npos, and the whole text
      // is used.
      case 1: queries.push_back(first.substr(0, first.find(' ', word.size() + 1))); break;
      case 2: queries.push_back(word.substr(0, 1 + i % 3)); break;
      case 3: queries.push_back(first); break;
      case 4: queries.push_back("\"" + word + "'s\"?"); break;
      // No generated word starts with "qz", so this kind must answer an empty list.
      default: queries.push_back("qz" + word); break;
    }
  }
  // Fixed queries that do not depend on the generated text: one- and two-letter prefixes, and the
  // words of the tied notes.
  for (const char* more : {"m", "s", "t", "st", "sh", "ma", "mon", "tie", "same words", "b r"}) {
    queries.push_back(more);
  }
  return queries;
}

// A hit as one line, to compare whole answers.
Lines as_lines(const std::vector<SearchHit>& hits) {
  Lines out;
  for (const SearchHit& hit : hits) {
    out.push_back(hit.id + "|" + hit.path + "|" + hit.title + "|" + hit.snippet);
  }
  return out;
}

// The answer of the plain statement: every match joined to `notes`, ordered by bm25, the first 100.
Lines bm25_statement(base::Connection& db, const std::string& query) {
  std::string expression = search_match_expression(query);
  // A query without words has no expression. Answering here matches the search, which does not ask
  // the database in that case either.
  if (expression.empty()) return {};
  auto statement = db.prepare(
      "SELECT n.id, n.path, n.title, snippet(notes_fts, 1, CAST(X'FE' AS TEXT), CAST(X'FF' AS TEXT), '\xE2\x80\xA6', 12) "
      "AS snip FROM notes_fts JOIN notes n ON n.rowid = notes_fts.rowid WHERE notes_fts MATCH ?1 "
      "ORDER BY bm25(notes_fts) LIMIT 100");
  EXPECT_TRUE(statement) << statement.error().text;
  if (!statement) return {};
  statement->bind(1, expression);
  // Rows are read and escaped by the index code's own helpers, so a difference from the search
  // comes from which rows were chosen and their order, not from formatting. The columns must stay
  // in the order id, path, title, snippet.
  auto hits = collect_rows(*statement, escape_search_snippet);
  EXPECT_TRUE(hits) << hits.error();
  return hits ? as_lines(*hits) : Lines{};
}

// Swaps `notes_fts` for a copy without the prefix option. The rowids are copied along because the
// search joins `notes` by them. The copy must be filled before the old table is dropped, and the
// drop must come before the rename, which needs the name to be free.
constexpr const char* kPlainFts = R"sql(
CREATE VIRTUAL TABLE notes_fts_plain USING fts5(
  title, body, tokenize = 'unicode61 remove_diacritics 2'
);
INSERT INTO notes_fts_plain (rowid, title, body) SELECT rowid, title, body FROM notes_fts;
DROP TABLE notes_fts;
ALTER TABLE notes_fts_plain RENAME TO notes_fts;
)sql";

TEST_F(Search, AnswersAsTheBm25StatementWithAndWithoutThePrefixIndex) {
  auto notes = generated_notes(1500);
  index(notes);
  Lines queries = generated_queries(notes);
  // If a new index had no prefix index, both halves of this test would run on the same kind of
  // table and prove nothing.
  ASSERT_NE(testing::value(c(), "SELECT sql FROM sqlite_master WHERE name = 'notes_fts'")
                .find("prefix = '1 2 3'"),
            std::string::npos);

  std::vector<Lines> answers;
  std::size_t full = 0;
  for (const std::string& query : queries) {
    auto hits = search_note_text(c(), query);
    ASSERT_TRUE(hits) << query << ": " << hits.error();
    answers.push_back(as_lines(*hits));
    // Stricter than the bm25 test above: whole lines are compared in order, so tied notes must
    // also come in the statement's order, and the same ones must survive the cut at 100.
    EXPECT_EQ(answers.back(), bm25_statement(c(), query)) << "[" << query << "]";
    if (hits->size() == 100) ++full;
  }
  EXPECT_GT(full, queries.size() / 4);  // many queries match more notes than are answered

  exec(kPlainFts);
  ASSERT_EQ(testing::value(c(), "SELECT sql FROM sqlite_master WHERE name = 'notes_fts'")
                .find("prefix"),
            std::string::npos);
  // The table now has no prefix index, and the answers must still equal those kept from the first
  // pass, which were already checked against the statement.
  for (std::size_t i = 0; i < queries.size(); ++i) {
    auto hits = search_note_text(c(), queries[i]);
    ASSERT_TRUE(hits) << hits.error();
    EXPECT_EQ(as_lines(*hits), answers[i]) << "[" << queries[i] << "] without the prefix index";
  }

  // A full-text row whose note row is gone is left out, and the next match takes its place.
  exec("DELETE FROM notes WHERE rowid IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH "
       "'\"same\"*' ORDER BY bm25(notes_fts) LIMIT 3)");
  // 180 notes hold "same" and three of them have lost their row, so 177 remain and the answer must
  // still be filled up to 100. The statement is a fit reference because its JOIN drops the orphans
  // before the LIMIT counts.
  for (const char* query : {"same", "tie", "m", "s"}) {
    auto hits = search_note_text(c(), query);
    ASSERT_TRUE(hits) << hits.error();
    EXPECT_EQ(as_lines(*hits), bm25_statement(c(), query)) << "[" << query << "] with orphans";
  }
}

TEST_F(Search, AnIndexWithoutThePrefixIndexGainsItAtTheRebuildAndAnswersTheSame) {
  auto notes = generated_notes(300);
  index(notes);
  ASSERT_TRUE(set_index_user_version(c()));
  exec(kPlainFts);
  // The connection is closed before the same index is opened again. Nothing may use the database
  // until `db` is filled with the new one below.
  db.reset();

  auto reopened = open_index(channel.root());
  ASSERT_TRUE(reopened) << reopened.error();
  db = std::make_unique<IndexDb>(std::move(*reopened));
  const std::string definition = "SELECT sql FROM sqlite_master WHERE name = 'notes_fts'";
  // Opening alone must leave the plain table as it is; otherwise the rebuild below would have
  // nothing to add.
  EXPECT_EQ(testing::value(c(), definition).find("prefix"), std::string::npos);
  Lines queries = generated_queries(notes);
  std::vector<Lines> before;
  // Taken from the plain statement before the rebuild, so the answers to compare with do not come
  // from the table under test.
  for (const std::string& query : queries) before.push_back(bm25_statement(c(), query));

  ASSERT_TRUE(rebuild(*db, channel.root()));
  EXPECT_NE(testing::value(c(), definition).find("prefix = '1 2 3'"), std::string::npos);
  EXPECT_EQ(testing::value(c(), "SELECT count(*) FROM notes_fts"), "300");
  EXPECT_EQ(testing::value(c(), "PRAGMA user_version"), "4");
  // No working table with "prefixed" in its name may be left behind, whether as a table, an index
  // or a shadow table.
  EXPECT_EQ(testing::value(c(), "SELECT count(*) FROM sqlite_master WHERE name LIKE '%prefixed%'"),
            "0");
  for (std::size_t i = 0; i < queries.size(); ++i) {
    auto hits = search_note_text(c(), queries[i]);
    ASSERT_TRUE(hits) << hits.error();
    EXPECT_EQ(as_lines(*hits), before[i]) << "[" << queries[i] << "]";
  }
  auto again = ensure_notes_fts_prefixes(c());
  // The first check is whether the call succeeded, the second whether it changed anything: a table
  // that already has the prefixes is a success that answers false.
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);  // made once
}

TEST_F(Search, AnswersTheTitlesIdsAndPathsAsIndexed) {
  index({{"a <b>.md", "---\ntitle: Tom & \"Jerry\"\n---\nkept"}});
  auto hits = search_note_text(c(), "kept");
  ASSERT_TRUE(hits && hits->size() == 1);
  EXPECT_EQ((*hits)[0].title, "Tom & \"Jerry\"");
  EXPECT_EQ((*hits)[0].path, "a <b>.md");
  EXPECT_EQ((*hits)[0].id, testing::value(c(), "SELECT id FROM notes"));
  // In the JSON the title's quotes are escaped as JSON only. HTML escaping applies to the snippet
  // alone, so whoever shows a title or path must treat it as plain text.
  EXPECT_EQ(search_hits_json(*hits),
            "[{\"id\":\"" + (*hits)[0].id +
                "\",\"path\":\"a <b>.md\",\"title\":\"Tom & \\\"Jerry\\\"\",\"snippet\":"
                "\"<mark>kept</mark>\"}]");
}

TEST_F(Search, DatabaseFailuresAnswerSqliteTextAndWordlessQueriesNeverAsk) {
  index({{"n.md", "word"}});
  // Only `notes` is changed, so the full-text match still succeeds and the failure comes from
  // reading the joined row.
  ASSERT_TRUE(c().exec("UPDATE notes SET title = NULL"));
  auto hits = search_note_text(c(), "word");
  ASSERT_FALSE(hits);
  EXPECT_NE(hits.error().find("NULL"), std::string::npos) << hits.error();

  // Without the table, a query that reaches the database must fail. The wordless query below
  // succeeds all the same, which shows it is answered before any statement runs.
  ASSERT_TRUE(c().exec("DROP TABLE notes_fts"));
  hits = search_note_text(c(), "word");
  ASSERT_FALSE(hits);
  EXPECT_EQ(hits.error(), "no such table: notes_fts");
  hits = search_note_text(c(), "?! ***");
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_TRUE(hits->empty());
}

TEST_F(Search, StaysRightAfterAPruneWithVacuum) {
  ASSERT_NE(testing::value(c(), "SELECT sql FROM sqlite_master WHERE name = 'notes_fts'")
                .find("prefix = '1 2 3'"),
            std::string::npos);
  std::vector<std::pair<std::string, std::string>> notes;
  for (int i = 0; i < 40; ++i) {
    // The closing "q" keeps the words apart under prefix matching: "k3" would also find k30 to
    // k39, while "k3q" finds one note.
    notes.emplace_back("n" + std::to_string(i) + ".md",
                       "k" + std::to_string(i) + "q shared");
  }
  index(notes);
  std::vector<std::filesystem::path> gone;
  // Removes 0, 3, up to 39, which is 14 notes, and leaves the 26 counted below.
  for (int i = 0; i < 40; i += 3) gone.push_back(channel.path("n" + std::to_string(i) + ".md"));
  ASSERT_TRUE(remove_indexed_paths(c(), channel.root(), gone));
  // An orphan document makes the prune delete rows and VACUUM.
  ASSERT_TRUE(c().exec("INSERT INTO yjs_snapshot (doc_id, snapshot, state_vector, seq) "
                       "VALUES ('orphan', zeroblob(200000), x'00', 1)"));
  auto pruned = docstore::prune_orphan_docs(*db, {"someone-else"});
  ASSERT_TRUE(pruned) << pruned.error();
  // Shows that space was really given back. VACUUM may renumber the rowids of a table without an
  // INTEGER PRIMARY KEY, and the search joins its two tables by rowid, so the lines below look for
  // notes paired with the wrong text.
  ASSERT_GT(pruned->bytes_reclaimed, 0);

  EXPECT_EQ(found("k4q"), Lines{"n4.md"});
  EXPECT_EQ(found("k3q"), Lines{});
  EXPECT_EQ(found("k38q"), Lines{"n38.md"});
  EXPECT_EQ(found("shared").size(), 26u);
  auto by_prefix = search_note_text(c(), "k");  // through the prefix index
  ASSERT_TRUE(by_prefix && by_prefix->size() == 26u);
  EXPECT_EQ(as_lines(*by_prefix), bm25_statement(c(), "k"));
  ASSERT_TRUE(forget_indexed_path(c(), channel.root(), channel.path("n4.md")));
  EXPECT_EQ(found("k4q"), Lines{});
  EXPECT_EQ(found("k5q"), Lines{"n5.md"});
  EXPECT_EQ(testing::value(c(), "SELECT count(*) FROM notes_fts"), "25");
  // A note added after the removals must get a full-text row of its own and not meet one left from
  // before.
  index({{"n40.md", "k40q shared"}});
  EXPECT_EQ(found("k40q"), Lines{"n40.md"});
}

// ---- The command ----

class SearchCommand : public ::testing::Test {
 protected:
  // Runs the command as the app would and waits for its answer, on whichever thread that comes.
  // The responder refers to the local promise, which lives until `get` returns. A command that
  // never answered would block the test here, and one that answered twice would throw. `args` must
  // be valid JSON, since the parse result is dereferenced unchecked.
  core::Answer search(const std::string& args) {
    std::promise<core::Answer> promise;
    auto future = promise.get_future();
    core::dispatch_command(
        app::shipped_commands(), app,
        core::Call{"search_notes", core::Body::from_json(*json::parse(args)),
                   core::Responder([&](core::Answer a) { promise.set_value(std::move(a)); })});
    return future.get();
  }
  void open_channel() {
    channel.write("plan.md", "# Plan\n\nthe launch plan");
    auto opened = open_index(channel.root());
    ASSERT_TRUE(opened) << opened.error();
    // The note is indexed before the services take over `opened`, which is moved from in the next
    // statement. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(index_created_note(opened->connection, channel.root(), channel.path("plan.md")));
    tavlen::testing::register_channel(vaults::vault_state(app).vault_registry, channel.root(),
                                      {.services = tavlen::testing::services_over(std::move(*opened))});
  }

  // Members are destroyed in reverse order, so `app`, with the services registered in it, goes
  // before the channel they work on.
  testing::TempChannel channel;
  core::Managed app;
};

TEST_F(SearchCommand, SearchesTheForegroundChannelWhateverEpochIsBelieved) {
  // Even the empty query is refused, so the check for an open channel comes before the shortcut
  // for queries without words.
  for (const char* query : {"{\"query\":\"\"}", "{\"query\":\"plan\"}"}) {
    auto refused = search(query);
    EXPECT_EQ(refused.kind, core::Answer::Kind::error);
    EXPECT_EQ(refused.data, "no channel is open");
  }
  open_channel();
  auto missing = search("{}");
  EXPECT_EQ(missing.kind, core::Answer::Kind::error);
  EXPECT_EQ(missing.data, "invalid args `query` for command `search_notes`: command search_notes "
                          "missing required key query");
  EXPECT_EQ(search("{\"query\":7}").kind, core::Answer::Kind::error);

  // The stale epoch and the foreign vault name must have no effect: the answer still comes from
  // the one registered channel.
  auto hit = search("{\"query\":\"launch\",\"expectedEpoch\":999999,\"vault\":\"elsewhere\"}");
  ASSERT_EQ(hit.kind, core::Answer::Kind::json) << hit.data;
  auto parsed = json::parse(hit.data);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(hit.data.find("[{\"id\":"), 0u) << hit.data;
  EXPECT_NE(hit.data.find("\"path\":\"plan.md\",\"title\":\"Plan\",\"snippet\":"), std::string::npos)
      << hit.data;
  EXPECT_NE(hit.data.find("<mark>launch</mark>"), std::string::npos) << hit.data;
  // Both a query without words and one without matches answer an empty array, so a caller cannot
  // tell them apart.
  EXPECT_EQ(search("{\"query\":\"!!!\"}").data, "[]");
  EXPECT_EQ(search("{\"query\":\"absent\"}").data, "[]");
}

}  // namespace
}  // namespace tavlen::index
