// Note id rebinding through the shipped `rebind_note_id` and `rebind_note_ids` commands on a real
// channel index: a rekeyed note takes its tags, outgoing links and links into other channels
// along, links reaching it follow, and a batch is all or nothing.
#include "index/note_rebinding.h"

#include <gtest/gtest.h>

#include "support/index_command_channel.h"

namespace tavlen::index {
namespace {

using testing::rows;
using testing::value;
using Lines = std::vector<std::string>;

class RebindTest : public testing::CommandChannelTest {
 protected:
  void SetUp() override {
    CommandChannelTest::SetUp();
    note("a.md", "#topic links to [[b]]");
    note("b.md", "back to [[a]]");
    ASSERT_TRUE(c().exec(("INSERT INTO links_across (src_note_id, dst_vault_id, dst_note_id) "
                          "VALUES ('" + id_of("a.md") + "', 'v', 'n')").c_str()));
  }
  core::Answer rebind(const std::string& path, const std::string& id, const std::string& more = "") {
    return call("rebind_note_id", "{\"path\":\"" + path + "\",\"docId\":\"" + id + "\"" + more + "}");
  }
  core::Answer rebind_all(const std::string& pairs) {
    return call("rebind_note_ids", "{\"pairs\":" + pairs + "}");
  }
  // Every id the index holds for the notes, in path order, with the rows that follow them.
  Lines ids() {
    Lines out = rows(c(), "SELECT path, id FROM notes ORDER BY path");
    for (const std::string& line : rows(c(), "SELECT note_id FROM note_tags UNION ALL "
                                              "SELECT src_note_id FROM links_across")) {
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(RebindTest, ARekeyedNoteTakesItsRowsAlongAndLinksFollowIt) {
  std::uint64_t epoch = open();
  std::string b = id_of("b.md");
  auto bound = rebind("a.md", "doc-a", ",\"expectedEpoch\":" + std::to_string(epoch));
  ASSERT_EQ(bound.kind, core::Answer::Kind::json) << bound.data;
  EXPECT_EQ(bound.data, "true");
  EXPECT_EQ(id_of("a.md"), "doc-a");
  EXPECT_EQ(value(c(), "SELECT note_id FROM note_tags"), "doc-a");
  EXPECT_EQ(value(c(), "SELECT src_note_id FROM links_across"), "doc-a");
  EXPECT_EQ(rows(c(), "SELECT src_note_id, dst_note_id FROM links ORDER BY src_note_id <> 'doc-a'"),
            (Lines{"doc-a|" + b, b + "|doc-a"}));
  // The full-text row stays paired with the note.
  EXPECT_EQ(value(c(), "SELECT n.id FROM notes_fts JOIN notes n ON n.rowid = notes_fts.rowid "
                       "WHERE notes_fts MATCH 'topic'"),
            "doc-a");

  // Its own id again: true and nothing changes; an id held by another note or a path not indexed:
  // false, both notes keep their ids.
  Lines before = ids();
  EXPECT_EQ(rebind("a.md", "doc-a").data, "true");
  EXPECT_EQ(rebind("b.md", "doc-a").data, "false");
  EXPECT_EQ(rebind("missing.md", "doc-m").data, "false");
  EXPECT_EQ(ids(), before);

  auto stale = rebind("b.md", "doc-b", ",\"expectedEpoch\":" + std::to_string(epoch + 1));
  EXPECT_TRUE(stale.data.starts_with("vault-mismatch")) << stale.data;
  EXPECT_EQ(id_of("b.md"), b);
}

TEST_F(RebindTest, ABatchCountsEveryOutcomeInListOrder) {
  open();
  EXPECT_EQ(rebind_all("[]").data, "{\"rekeyed\":0,\"alreadyCorrect\":0,\"idTaken\":0,\"noRow\":0}");
  std::string b = id_of("b.md");
  // The same new id twice: the second is taken; the same path twice: rekeyed twice.
  auto counts = rebind_all("[[\"a.md\",\"d1\"],[\"b.md\",\"d1\"],[\"b.md\",\"" + b +
                           "\"],[\"none.md\",\"d9\"],[\"a.md\",\"d2\"],[\"a.md\",\"d3\"]]");
  ASSERT_EQ(counts.kind, core::Answer::Kind::json) << counts.data;
  EXPECT_EQ(counts.data, "{\"rekeyed\":3,\"alreadyCorrect\":1,\"idTaken\":1,\"noRow\":1}");
  EXPECT_EQ(id_of("a.md"), "d3");
  EXPECT_EQ(value(c(), "SELECT dst_note_id FROM links WHERE src_note_id = '" + b + "'"), "d3");
}

TEST_F(RebindTest, AFailingPairLeavesEveryNoteAsItWas) {
  for (int n = 0; n < 8; ++n) note("n" + std::to_string(n) + ".md", "note " + std::to_string(n));
  ASSERT_TRUE(c().exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON notes WHEN NEW.id = 'bad' "
                       "BEGIN SELECT RAISE(ABORT, 'refused here'); END"));
  open();
  Lines before = ids();
  std::string pairs = "[";
  for (int n = 0; n < 10; ++n) {
    std::string path = n < 2 ? (n == 0 ? "a.md" : "b.md") : "n" + std::to_string(n - 2) + ".md";
    pairs += std::string(n ? "," : "") + "[\"" + path + "\",\"" + (n == 4 ? "bad" : "d" + std::to_string(n)) + "\"]";
  }
  auto failed = rebind_all(pairs + "]");
  EXPECT_EQ(failed.kind, core::Answer::Kind::error);
  EXPECT_EQ(failed.data, "refused here");
  EXPECT_EQ(ids(), before);
}

TEST_F(RebindTest, MalformedPairsAreRefusedBeforeTheGuard) {
  for (const char* pairs : {"[[\"a.md\"]]", "[[\"a.md\",\"x\",\"y\"]]", "[[\"a.md\",3]]", "[\"a.md\"]"}) {
    auto refused = rebind_all(pairs);
    EXPECT_TRUE(refused.data.starts_with("invalid args `pairs` for command `rebind_note_ids`:"))
        << refused.data;
  }
  EXPECT_EQ(rebind_all("[]").data, "no channel is open");
  EXPECT_TRUE(call("rebind_note_id", "{\"path\":\"a.md\"}").data.starts_with("invalid args `docId`"));
}

}  // namespace
}  // namespace tavlen::index
