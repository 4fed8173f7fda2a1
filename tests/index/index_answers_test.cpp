// The index's answers for the vault checks, statistics and atlas, on a real channel database with
// link rows placed where the cases need them.
#include "index/index_answers.h"

#include <gtest/gtest.h>

#include "index/batch.h"
#include "support/index_fixture.h"

namespace tavlen::index {
namespace {

using Lines = std::vector<std::string>;

// Both overloads of lines() give "source id>target" in the order of the answer, so one comparison
// checks content and order together.
class IndexAnswers : public testing::ChannelTest {
 protected:
  static Lines lines(const std::vector<LinkTargetRow>& rows) {
    Lines out;
    for (const LinkTargetRow& row : rows) out.push_back(row.src_note_id + ">" + row.target);
    return out;
  }
  // A row here is read through its list, which turns it into the id and target text; both are
  // copied into the line.
  static Lines lines(const LinkTargetList& list) {
    Lines out;
    for (const LinkTargetList::Row& row : list.rows()) {
      out.push_back(std::string(list.id(row)) + ">" + std::string(list.target(row)));
    }
    return out;
  }
};

TEST_F(IndexAnswers, AnEmptyIndexAnswersZeroAndEmptyLists) {
  EXPECT_EQ(count_links(c()), (LinkCounts{0, 0}));
  EXPECT_EQ(count_tags(c()), 0);
  EXPECT_EQ(list_note_rows(c())->size(), 0u);
  EXPECT_EQ(list_unresolved_links(c())->size(), 0u);
  EXPECT_EQ(list_link_targets(c())->size(), 0u);
  // A path that no note has gives an empty list, not an error.
  EXPECT_EQ(list_note_link_targets(c(), {"a.md"})->size(), 0u);
}

TEST_F(IndexAnswers, LinksAreCountedAndListedByNoteThenPosition) {
  exec("INSERT INTO notes (id, path, title, mtime) VALUES ('n1', 'one.md', NULL, NULL),"
       " ('n2', 'two.md', 'Two', 5), ('n3', 'three.md', 'Three', 6)");
  // The rows go in out of order and cover a NULL target, an empty one, a repeated one and a source
  // id with no note.
  exec("INSERT INTO links (src_note_id, dst_note_id, dst_path_raw, position) VALUES"
       " ('n2', NULL, 'late', 40), ('n2', NULL, 'early', 12), ('n1', 'n2', 'two', 3),"
       " ('n1', NULL, NULL, 9), ('n1', NULL, '', 10), ('n3', NULL, 'x', 1), ('n3', NULL, 'x', 2),"
       " ('gone', 'n1', 'one', 0)");
  // Two of the eight links have a dst_note_id (n1 to n2, gone to n1); the other six are NULL.
  EXPECT_EQ(count_links(c()), (LinkCounts{2, 6}));
  auto unresolved = list_unresolved_links(c());
  ASSERT_TRUE(unresolved) << unresolved.error();
  // The NULL and the empty target of n1 both show as empty text, and the repeated x is listed
  // twice.
  EXPECT_EQ(lines(*unresolved), (Lines{"n1>", "n1>", "n2>early", "n2>late", "n3>x", "n3>x"}));
  auto targets = list_link_targets(c());
  ASSERT_TRUE(targets) << targets.error();
  // Here the two targets of n1 without text are left out, while the resolved links join, even the
  // one whose source note does not exist.
  EXPECT_EQ(lines(*targets),
            (Lines{"gone>one", "n1>two", "n2>early", "n2>late", "n3>x", "n3>x"}));

  auto rows = list_note_rows(c());
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].path, "one.md");
  // A NULL title is read as empty text and a NULL mtime as 0.
  EXPECT_EQ((*rows)[0].title, "");
  EXPECT_EQ((*rows)[0].mtime, 0);

  exec("UPDATE notes SET mtime = 1 WHERE id = 'n1'");
  // Answers follow the order of the request, not of the table. missing.md and TWO.md match no note
  // and are skipped, so five paths give three answers.
  auto per_note = list_note_link_targets(c(), {"three.md", "missing.md", "one.md", "TWO.md", "two.md"});
  ASSERT_TRUE(per_note) << per_note.error();
  ASSERT_EQ(per_note->size(), 3u);
  EXPECT_EQ((*per_note)[0], (NoteLinkTargets{"n3", {"x", "x"}}));
  EXPECT_EQ((*per_note)[1], (NoteLinkTargets{"n1", {"two"}}));
  EXPECT_EQ((*per_note)[2], (NoteLinkTargets{"n2", {"early", "late"}}));

  // Unlike a NULL title or mtime, a NULL id fails the whole listing.
  exec("INSERT INTO notes (id, path, title, mtime) VALUES (NULL, 'bad.md', NULL, 1)");
  EXPECT_FALSE(list_note_rows(c()));
}

TEST_F(IndexAnswers, LinkTargetsAreOrderedAsSqliteOrdersThem) {
  exec("INSERT INTO links (src_note_id, dst_path_raw, position) VALUES ('b', 'b-null', NULL),"
       " ('a', 'a2', 2), ('b', 'b1', 1), ('a', 'a1', 1), ('A', 'upper', 0), ('a', 'a-1', -1)");
  auto targets = list_link_targets(c());
  ASSERT_TRUE(targets) << targets.error();
  // Ids compare by byte, so A comes before a; within an id, positions sort as numbers (-1, 1, 2)
  // and NULL comes first.
  EXPECT_EQ(lines(*targets), (Lines{"A>upper", "a>a-1", "a>a1", "a>a2", "b>b-null", "b>b1"}));

  // A position that is not an integer (the index never writes one) still sorts as SQLite does.
  exec("INSERT INTO links (src_note_id, dst_path_raw, position) VALUES ('a', 'a-text', 'x'), ('a', 'a-half', 1.5)");
  targets = list_link_targets(c());
  ASSERT_TRUE(targets) << targets.error();
  // SQLite sorts numbers before text: 1.5 falls between 1 and 2, and 'x' comes after both.
  EXPECT_EQ(lines(*targets),
            (Lines{"A>upper", "a>a-1", "a>a1", "a>a-half", "a>a2", "a>a-text", "b>b-null", "b>b1"}));
}

TEST_F(IndexAnswers, TagsLeftBehindAreStillCounted) {
  auto note = channel.write("a.md", "#kept #dropped");
  ASSERT_TRUE(index_created_note(c(), channel.root(), note));
  channel.write("a.md", "#kept");
  ASSERT_TRUE(index_created_note(c(), channel.root(), note));
  // The second indexing removes #dropped from the note, but its tag row stays, so the count is
  // still 2.
  EXPECT_EQ(count_tags(c()), 2);
}

}  // namespace
}  // namespace tavlen::index
