/*
 * Exercises the document store against a test database and checks the results along two routes:
 * the encoded state frame, decoded again by the fixture's reader or compared byte by byte, and
 * plain SQL on the tables. The tests share the one-row gen counter, which moves with update and
 * snapshot rows but not with replica writes, so several take it before a call and compare the
 * difference afterwards. The frame holds the snapshot, then the updates, then an optional replica
 * tail. The last test needs no database and checks how a binary payload is cut into parts.
 */
#include "docstore/yjs_store.h"

#include <gtest/gtest.h>

#include <random>

#include "docstore/docstore_fixture.h"
#include "docstore/yjs_frames.h"
#include "support/index_fixture.h"

namespace tavlen::docstore {
namespace {

using index::testing::value;
using testing::random_bytes;
using testing::read_state_frame;
using testing::sized;
using testing::u32;

class YjsStore : public index::testing::ChannelTest {
 protected:
  std::string gen() { return value(c(), "SELECT gen FROM sync_marker WHERE id = 1"); }
  // A failed load is recorded as a test failure and gives an empty string, which can't be mistaken
  // for an unknown document, since that gives nine zero bytes.
  std::string frame(const std::string& doc) {
    auto loaded = load_doc_state(*db, doc);
    EXPECT_TRUE(loaded) << loaded.error();
    return loaded ? build_yjs_state_frame(*loaded) : std::string();
  }
};

TEST_F(YjsStore, RandomUpdatesLoadBackByteForByteInOrder) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::string> sent;
  // The empty update comes both first and in the middle, so a reader that drops empty entries or
  // merges neighbours would show up in the comparison with sent.
  for (std::size_t size : {0u, 1u, 100u, 0u, 65536u, 3u * 1024u * 1024u + 17u, 5u}) {
    sent.push_back(random_bytes(random, size));
    ASSERT_TRUE(append_update_row(*db, "doc", sent.back()));
  }
  // A row of another document must stay out of the frame of "doc", yet it moves the shared
  // counter: seven appends above plus this one make the 8 expected below.
  ASSERT_TRUE(append_update_row(*db, "other", "x"));
  auto read = read_state_frame(frame("doc"));
  ASSERT_TRUE(read.ok);
  EXPECT_FALSE(read.snapshot);
  EXPECT_EQ(read.updates, sent);
  EXPECT_FALSE(read.tail);
  // An empty update is a zero-length blob, never NULL, and each append moved gen once.
  EXPECT_EQ(value(c(), "SELECT count(*) FROM yjs_updates WHERE \"update\" IS NULL"), "0");
  EXPECT_EQ(gen(), "8");
}

TEST_F(YjsStore, UnknownDocumentIsNineZeroBytes) {
  // Nine bytes is the frame's shortest form: a snapshot flag of 0 and two four-byte zeros. The
  // frame of an empty snapshot further down has the same shape with a flag of 1.
  EXPECT_EQ(frame("never"), std::string(9, '\0'));
}

TEST_F(YjsStore, SnapshotFoldsTheLogAndCountsItsSaves) {
  for (const char* u : {"u1", "u2", "u3"}) ASSERT_TRUE(append_update_row(*db, "a", u));
  ASSERT_TRUE(append_update_row(*db, "b", "kept"));
  EXPECT_EQ(read_state_frame(frame("a")).updates, (std::vector<std::string>{"u1", "u2", "u3"}));
  std::string before = gen();
  ASSERT_TRUE(store_snapshot(*db, "a", "SNAP", "SV"));
  // One step for the snapshot row written and three for the update rows u1, u2 and u3 that it
  // replaces; the row of "b" isn't touched and adds nothing.
  EXPECT_EQ(std::stoi(gen()) - std::stoi(before), 1 + 3);
  auto read = read_state_frame(frame("a"));
  EXPECT_EQ(read.snapshot, "SNAP");
  EXPECT_TRUE(read.updates.empty());
  EXPECT_EQ(value(c(), "SELECT seq FROM yjs_snapshot WHERE doc_id = 'a'"), "1");
  // Saving over an existing row raises seq from 1 to 2 and replaces both blobs, even with empty
  // ones.
  ASSERT_TRUE(store_snapshot(*db, "a", "", ""));
  EXPECT_EQ(value(c(), "SELECT seq FROM yjs_snapshot WHERE doc_id = 'a'"), "2");
  // A zero-length snapshot still counts as one; the empty vector is a zero-length blob and listed.
  EXPECT_EQ(frame("a"), std::string("\x01", 1) + u32(0) + u32(0));
  auto listed = list_state_vector_rows(*db);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (StateVectorRows{{"a", ""}}));
  EXPECT_EQ(read_state_frame(frame("b")).updates, std::vector<std::string>{"kept"});
}

TEST_F(YjsStore, SnapshotDropsOnlyTheOldestRowsItHolds) {
  // The rows appended after the snapshot's document was read stay, another note's too; asking for
  // more rows than there are drops them all.
  for (const char* u : {"a1", "a2"}) ASSERT_TRUE(append_update_row(*db, "a", u));
  ASSERT_TRUE(append_update_row(*db, "b", "b1"));
  ASSERT_TRUE(append_update_row(*db, "a", "a3"));
  // The 2 counts rows from the oldest of this document, so a1 and a2 go and a3, appended later,
  // survives.
  ASSERT_TRUE(store_snapshot(*db, "a", "SNAP", "SV", 2));
  EXPECT_EQ(read_state_frame(frame("a")).updates, std::vector<std::string>{"a3"});
  EXPECT_EQ(read_state_frame(frame("b")).updates, std::vector<std::string>{"b1"});
  // An explicit 0 drops nothing, unlike leaving the argument out, which in the test above removed
  // the whole log.
  ASSERT_TRUE(store_snapshot(*db, "a", "SNAP2", "SV", 0));
  EXPECT_EQ(read_state_frame(frame("a")).updates, std::vector<std::string>{"a3"});
  ASSERT_TRUE(store_snapshot(*db, "a", "SNAP3", "SV", 9));
  EXPECT_TRUE(read_state_frame(frame("a")).updates.empty());
  EXPECT_EQ(read_state_frame(frame("b")).updates, std::vector<std::string>{"b1"});
}

TEST_F(YjsStore, ReplicaTailFollowsTheRow) {
  // Each case's row, written straight into the table, and the exact bytes after the updates.
  struct Case {
    const char* name;
    const char* insert;  // NULL: no row
    // Only what follows the nine zero bytes, because "d" has no snapshot and no updates in these
    // cases.
    std::string tail;
  };
  // A missing state adds nothing when it stands alone, but before a pending pair it is marked by
  // 0xFFFFFFFF, which keeps it apart from an empty state's length of 0. A pending state without
  // its hash is left out, so x'01' with only x'02' gives just the state. An empty pending state
  // with a hash still counts as a pair.
  const Case cases[] = {
      {"no row", nullptr, ""},
      {"row with nothing", "(NULL, NULL, NULL)", ""},
      {"state only", "(x'0102', NULL, NULL)", sized("\x01\x02")},
      {"empty state", "(x'', NULL, NULL)", u32(0)},
      {"half a pending pair", "(x'01', x'02', NULL)", sized("\x01")},
      {"pending only", "(NULL, x'0203', 'h1')", u32(0xFFFFFFFFu) + sized("\x02\x03") + sized("h1")},
      {"state and pending", "(x'01', x'', 'h')", sized("\x01") + u32(0) + sized("h")},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(c().exec("DELETE FROM yjs_disk_replica"));
    if (test.insert) {
      // The joined (SELECT 0) supplies updated_at, so a case spells out only the three columns it
      // is about.
      std::string sql = std::string("INSERT INTO yjs_disk_replica (doc_id, state, pending_state, "
                                    "pending_hash, updated_at) SELECT 'd', * FROM (VALUES ") +
                        test.insert + "), (SELECT 0)";
      ASSERT_TRUE(c().exec(sql.c_str()));
    }
    EXPECT_EQ(frame("d"), std::string(9, '\0') + test.tail);
    EXPECT_TRUE(read_state_frame(frame("d")).ok);
  }
}

TEST_F(YjsStore, TwoPhaseReplica) {
  std::string before = gen();
  ASSERT_TRUE(store_pending_replica(*db, "d", "P1", "hash1", true));
  // Nothing has been confirmed yet, so the missing-state marker comes before the pending pair.
  EXPECT_EQ(frame("d"), std::string(9, '\0') + u32(0xFFFFFFFFu) + sized("P1") + sized("hash1"));
  // Confirming stores S1 as the state and clears both pending columns together; a half-cleared
  // pair would fail the next query.
  ASSERT_TRUE(confirm_disk_replica(*db, "d", "S1"));
  EXPECT_EQ(value(c(), "SELECT pending_state IS NULL AND pending_hash IS NULL FROM yjs_disk_replica"),
            "1");
  ASSERT_TRUE(store_pending_replica(*db, "d", "P2", "hash2", false));
  auto read = read_state_frame(frame("d"));
  EXPECT_EQ(read.state, "S1");  // the pending save keeps the confirmed state
  EXPECT_EQ(read.pending, (std::pair<std::string, std::string>{"P2", "hash2"}));
  // The connection is back to its own settings, and replica writes move nothing.
  EXPECT_EQ(value(c(), "PRAGMA synchronous"), "1");
  EXPECT_EQ(gen(), before);
}

TEST_F(YjsStore, StateVectors) {
  ASSERT_TRUE(store_snapshot(*db, "s", "SNAP", "old"));
  std::string before = gen();
  // An empty list succeeds without moving the counter.
  ASSERT_TRUE(store_state_vectors(*db, {}));
  EXPECT_EQ(gen(), before);
  // The counter moves once for each entry, not for each document: "v" is listed twice and its
  // later value wins, yet the difference is 3. The row of "s" keeps its snapshot and its seq of 1.
  ASSERT_TRUE(store_state_vectors(*db, {{"s", "new"}, {"v", "1"}, {"v", "2"}}));
  EXPECT_EQ(std::stoi(gen()) - std::stoi(before), 3);
  EXPECT_EQ(value(c(), "SELECT snapshot || '|' || state_vector || '|' || seq FROM yjs_snapshot "
                       "WHERE doc_id = 's'"),
            "SNAP|new|1");
  // A vector-only row loads with no snapshot.
  EXPECT_EQ(frame("v"), std::string(9, '\0'));
  auto listed = list_state_vector_rows(*db);
  ASSERT_TRUE(listed);
  // Sorted first, so the test doesn't depend on the order in which rows are listed.
  std::sort(listed->begin(), listed->end());
  EXPECT_EQ(*listed, (StateVectorRows{{"s", "new"}, {"v", "2"}}));
  EXPECT_EQ(encode_state_vector_list({}), u32(0));
  // The length is given explicitly because a plain "\0" literal would convert to an empty string.
  EXPECT_EQ(encode_state_vector_list({{"ab", std::string("\0", 1)}}),
            u32(1) + sized("ab") + sized(std::string("\0", 1)));
}

TEST_F(YjsStore, ClearDropsOneDocumentButItsUiState) {
  for (const char* doc : {"a", "b"}) {
    ASSERT_TRUE(append_update_row(*db, doc, "u"));
    // The snapshot folds the first update away, and the append after it leaves exactly one log
    // row. That is why clearing "a" moves the counter by 2, with the replica row not counted.
    ASSERT_TRUE(store_snapshot(*db, doc, "s", "v"));
    ASSERT_TRUE(append_update_row(*db, doc, "u"));
    ASSERT_TRUE(confirm_disk_replica(*db, doc, "r"));
  }
  ASSERT_TRUE(c().exec("INSERT INTO note_ui_state VALUES ('a', '{}', 0)"));
  std::string before = gen();
  ASSERT_TRUE(clear_doc_rows(*db, "a"));
  EXPECT_EQ(std::stoi(gen()) - std::stoi(before), 2);  // one update row + the snapshot row
  // A surviving replica row would add a tail here, so this also shows that the replica was
  // cleared.
  EXPECT_EQ(frame("a"), std::string(9, '\0'));
  EXPECT_EQ(value(c(), "SELECT count(*) FROM note_ui_state WHERE doc_id = 'a'"), "1");
  EXPECT_TRUE(read_state_frame(frame("b")).snapshot);
  EXPECT_TRUE(clear_doc_rows(*db, "unknown"));
}

TEST_F(YjsStore, FailedStatementRollsTheSnapshotBack) {
  ASSERT_TRUE(append_update_row(*db, "a", "u"));
  // Text in the last column makes the save fail with a column type error.
  ASSERT_TRUE(c().exec("INSERT INTO yjs_snapshot VALUES ('a', NULL, NULL, 'x')"));
  auto saved = store_snapshot(*db, "a", "s", "v");
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("Invalid column type"), std::string::npos) << saved.error();
  // After the failure the log is as it was, and the connection must not be left inside an open
  // transaction.
  EXPECT_EQ(read_state_frame(frame("a")).updates, std::vector<std::string>{"u"});
  EXPECT_FALSE(c().in_transaction());
}

TEST(YjsFrames, PayloadCuts) {
  auto snap = cut_snapshot_payload("abc", 3);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->first, "abc");
  EXPECT_EQ(snap->second, "");
  EXPECT_EQ(cut_snapshot_payload("abc", 4).error(), "binary ipc: snapshot length past end of frame");

  // Vectors are cut one after another from the front: "a" takes "xy", "b" takes nothing, and the
  // unused "z" is no error.
  auto vectors = cut_state_vectors("xyz", {{"a", 2}, {"b", 0}});
  ASSERT_TRUE(vectors);
  EXPECT_EQ((*vectors)[0].second, "xy");
  EXPECT_EQ((*vectors)[1].second, "");
  // The lengths fail alone (4 of 3 bytes), together (2 + 2), and by overflow: 1 + UINT64_MAX wraps
  // to 0, so a check on the plain sum would accept it. Each length has to be compared with the
  // bytes still left.
  for (auto entries : std::vector<std::vector<std::pair<std::string, std::uint64_t>>>{
           {{"a", 4}}, {{"a", 2}, {"b", 2}}, {{"a", 1}, {"b", UINT64_MAX}}}) {
    EXPECT_EQ(cut_state_vectors("xyz", entries).error(), "binary ipc: state vector past end of frame");
  }
  EXPECT_TRUE(cut_state_vectors("xyz", {}));
}

}  // namespace
}  // namespace tavlen::docstore
