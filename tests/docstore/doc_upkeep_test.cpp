/*
 * Tests the upkeep of stored documents: pruning dead ones, the sync marker, per-note UI state and
 * history sizes. The tests run on a real index database and read it both through the store's
 * functions and with plain SQL, so a wrong answer and a wrong row both show. Pruning is given the
 * ids that are still alive and deletes the rows of other documents. The marker depends on a
 * generation number that has to be read first and handed back when storing.
 */
#include "docstore/doc_upkeep.h"

#include <gtest/gtest.h>

#include <random>

#include "docstore/docstore_fixture.h"
#include "docstore/yjs_store.h"
#include "index/batch.h"
#include "index/rows.h"
#include "support/index_fixture.h"

namespace tavlen::docstore {
namespace {

using index::testing::value;

class DocUpkeep : public index::testing::ChannelTest {
 protected:
  std::string count(const std::string& table, const std::string& doc) {
    return value(c(), "SELECT count(*) FROM " + table + " WHERE doc_id = '" + doc + "'");
  }
  // Leaves one snapshot, three updates, a replica row and a UI state row. The first update "u"
  // does not survive, as storing the snapshot absorbs it, so later counts expect 3 and not 4.
  // Seeding from the id's length makes the bytes repeatable.
  void fill(const std::string& doc, std::size_t update_bytes) {
    std::mt19937 random(doc.size());
    ASSERT_TRUE(append_update_row(*db, doc, "u"));
    ASSERT_TRUE(store_snapshot(*db, doc, testing::random_bytes(random, update_bytes), "sv"));
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(append_update_row(*db, doc, testing::random_bytes(random, update_bytes)));
    }
    ASSERT_TRUE(confirm_disk_replica(*db, doc, "r"));
    ASSERT_TRUE(store_note_ui_state(*db, doc, "{}"));
  }
};

TEST_F(DocUpkeep, PruneRemovesEveryRowOfDeadDocumentsAndVacuums) {
  fill("a", 1000);
  // One snapshot and three updates of 200,000 bytes make about 800,000 dead bytes, enough for the
  // file to shrink measurably.
  fill("b", 200'000);
  // The repeated id shows that duplicates in the live list are harmless.
  auto pruned = prune_orphan_docs(*db, {"a", "a"});
  ASSERT_TRUE(pruned) << pruned.error();
  EXPECT_EQ(pruned->docs_removed, 1);
  EXPECT_EQ(pruned->updates_removed, 3);
  EXPECT_EQ(pruned->docs_cleared, 1);
  EXPECT_GT(pruned->bytes_reclaimed, 0);  // the file shrank by the VACUUM
  for (const char* table : {"yjs_snapshot", "yjs_updates", "yjs_disk_replica", "note_ui_state"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(count(table, "b"), "0");
    EXPECT_NE(count(table, "a"), "0");
  }
  // The list of live ids goes into a temporary table, which has to be gone afterwards because it
  // would otherwise last as long as the connection.
  EXPECT_EQ(value(c(), "SELECT count(*) FROM sqlite_temp_master WHERE name = '_live_docs'"), "0");

  // Nothing dead: {0, 0, 0}; only a replica row dead: it goes, still no VACUUM and 0 bytes.
  auto none = prune_orphan_docs(*db, {"a"});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->docs_removed + none->updates_removed + none->bytes_reclaimed, 0);
  ASSERT_TRUE(confirm_disk_replica(*db, "r-only", "r"));
  auto replica = prune_orphan_docs(*db, {"a"});
  ASSERT_TRUE(replica);
  EXPECT_EQ(replica->docs_removed + replica->updates_removed + replica->bytes_reclaimed, 0);
  EXPECT_EQ(count("yjs_disk_replica", "r-only"), "0");

  // A document with updates and no snapshot yet removes no snapshot row, yet it is one cleared.
  ASSERT_TRUE(append_update_row(*db, "u-only", "u"));
  auto updates_only = prune_orphan_docs(*db, {"a"});
  ASSERT_TRUE(updates_only);
  EXPECT_EQ(updates_only->docs_removed, 0);
  EXPECT_EQ(updates_only->updates_removed, 1);
  EXPECT_EQ(updates_only->docs_cleared, 1);

  EXPECT_EQ(prune_orphan_docs(*db, {}).error(),
            "refusing to prune CRDT rows against an empty live set");
  // The refusal comes before any delete: an empty list would otherwise mean that every document is
  // dead.
  EXPECT_EQ(count("yjs_snapshot", "a"), "1");
}

// In SQLite, VACUUM may renumber the rowids of a table that has no INTEGER PRIMARY KEY. The search
// joins `notes` to `notes_fts` by rowid, so a renumbering on one side would tie words to the wrong
// paths. This test would catch that.
TEST_F(DocUpkeep, IndexAnswersStayRightAfterAPruneWithVacuum) {
  std::vector<std::filesystem::path> notes;
  for (int i = 0; i < 20; ++i) {
    notes.push_back(channel.write("n" + std::to_string(i) + ".md", "word" + std::to_string(i) + " common"));
    fill("doc" + std::to_string(i), 5000);
  }
  ASSERT_TRUE(index::index_notes(c(), channel.root(), notes));
  std::vector<std::filesystem::path> odd;
  std::vector<std::string> live;
  for (int i = 0; i < 20; ++i) {
    // Taking out every second note leaves gaps between the rowids, which is where a renumbering
    // would show. The ten even documents stay alive and the ten odd ones become dead.
    if (i % 2) odd.push_back(notes[i]); else live.push_back("doc" + std::to_string(i));
  }
  ASSERT_TRUE(index::remove_indexed_paths(c(), channel.root(), odd));
  auto pruned = prune_orphan_docs(*db, live);
  ASSERT_TRUE(pruned) << pruned.error();
  EXPECT_EQ(pruned->docs_removed, 10);

  auto search = [&](const std::string& word) {
    auto query = c().prepare(
        "SELECT n.path FROM notes_fts JOIN notes n ON n.rowid = notes_fts.rowid "
        "WHERE notes_fts MATCH ?1 ORDER BY n.path");
    query->bind(1, index::build_search_terms(word).front());
    return *index::collect_rows(*query, index::map_text_row);
  };
  EXPECT_EQ(search("word4"), std::vector<std::string>{"n4.md"});
  EXPECT_TRUE(search("word5").empty());
  EXPECT_EQ(search("common").size(), 10u);
  // A delete after the VACUUM has to hit the right row too: note 4 disappears from the search
  // while note 6 stays.
  ASSERT_TRUE(index::forget_indexed_path(c(), channel.root(), notes[4]));
  EXPECT_TRUE(search("word4").empty());
  EXPECT_EQ(search("word6"), std::vector<std::string>{"n6.md"});
  // Every live document still loads whole.
  for (const auto& doc : live) {
    auto loaded = load_doc_state(*db, doc);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->updates.size(), 3u);
    EXPECT_EQ(loaded->snapshot->size(), 5000u);
  }
}

TEST_F(DocUpkeep, SyncMarkerIsStoredOnlyAgainstTheCurrentGeneration) {
  auto read = read_sync_marker(*db);
  ASSERT_TRUE(read);
  ASSERT_TRUE(store_sync_marker(*db, "m1", read->gen).value());
  // Plain SQL finds the marker already stored, so the null read below comes from the reader
  // holding it back, not from a lost write.
  EXPECT_EQ(value(c(), "SELECT marker FROM sync_marker"), "m1");
  // Before the connection's first rebuild the marker reads as null; gen is always there.
  EXPECT_FALSE(read_sync_marker(*db)->marker);
  db->rebuilt = true;
  EXPECT_EQ(read_sync_marker(*db)->marker, "m1");
  EXPECT_EQ(read_sync_marker(*db)->gen, read->gen);  // storing a marker leaves gen

  // The append moves the generation on, so this saved value is out of date by the time it is used.
  // Storing then answers false, which is a refusal and not an error, and the old marker "m1" is no
  // longer reported either.
  auto gen = read_sync_marker(*db)->gen;
  ASSERT_TRUE(append_update_row(*db, "d", "u"));
  EXPECT_FALSE(store_sync_marker(*db, "m2", gen).value());
  EXPECT_FALSE(read_sync_marker(*db)->marker);
  EXPECT_TRUE(store_sync_marker(*db, "m2", read_sync_marker(*db)->gen).value());

  ASSERT_TRUE(c().exec("DELETE FROM sync_marker"));
  // A missing marker row is a failure, unlike a row whose marker reads as null.
  EXPECT_FALSE(read_sync_marker(*db));
}

TEST_F(DocUpkeep, NoteUiStateIsKeptAsGiven) {
  EXPECT_EQ(read_note_ui_state(*db, "d").value(), std::nullopt);
  const std::string text = "{\"folded\":[1,2],\"\xc3\xa9\":\"\\u0000\"}";
  ASSERT_TRUE(store_note_ui_state(*db, "d", "old"));
  ASSERT_TRUE(store_note_ui_state(*db, "d", text));
  EXPECT_EQ(read_note_ui_state(*db, "d").value(), text);
}

TEST_F(DocUpkeep, HistorySizes) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(append_update_row(*db, "a", std::string(10, 'u')));
  // Document "a" counts its snapshot and its updates, 100 + 3 * 10 = 130 bytes. "s" has a snapshot
  // alone and is listed with 0 updates, while "v", with a NULL snapshot and no updates, is left
  // out.
  ASSERT_TRUE(c().exec("INSERT INTO yjs_snapshot VALUES ('a', zeroblob(100), NULL, 1), "
                       "('s', zeroblob(7), NULL, 1), ('v', NULL, x'01', 0)"));
  auto sizes = doc_history_sizes(*db);
  ASSERT_TRUE(sizes) << sizes.error();
  std::vector<std::string> seen;
  for (const auto& row : *sizes) {
    seen.push_back(row.doc_id + ":" + std::to_string(row.updates) + ":" + std::to_string(row.bytes));
  }
  // Sorted here so that the test does not depend on the order of the rows.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"a:3:130", "s:0:7"}));
}

}  // namespace
}  // namespace tavlen::docstore
