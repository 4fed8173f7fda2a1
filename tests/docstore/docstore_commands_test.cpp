// The document store's commands through the shipped command table, on a real channel database
// registered in the vault registry as the foreground channel.
#include "docstore/docstore_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <random>

#include "app/commands.h"
#include "docstore/docstore_fixture.h"
#include "json/reader.h"
#include "support/index_fixture.h"
#include "support/index_services.h"
#include "support/registered_channel.h"
#include "vaults/vault_state.h"

namespace tavlen::docstore {
namespace {

using testing::sized;
using testing::u32;

// Sends each call through the same dispatch as the program does, so argument parsing, the channel
// guard and the reply format are tested together with the store.
class DocstoreCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = index::open_index(channel.root());
    ASSERT_TRUE(opened) << opened.error();
    auto services = tavlen::testing::services_over(std::move(*opened));
    // A borrowed pointer into the connection that the services own. It is used long after the
    // local `services` has gone, so it relies on the registration below keeping them.
    db = services->connection->index_db();
    epoch = tavlen::testing::register_channel(vaults::vault_state(app).vault_registry, channel.root(),
                                              {.services = services})
                .epoch;
  }

  // Blocks until the command responds, on whichever thread that happens. The responder refers to
  // the local promise, so this function must not return before the answer arrives, and a command
  // that never answered would hang the test.
  core::Answer call(std::string name, core::Body body) {
    std::promise<core::Answer> promise;
    auto future = promise.get_future();
    core::dispatch_command(app::shipped_commands(), app,
                           core::Call{std::move(name), std::move(body),
                                      core::Responder([&](core::Answer a) { promise.set_value(std::move(a)); })});
    return future.get();
  }
  // `args` has to be valid JSON, as the parse result is used without a check.
  core::Answer json_call(std::string name, const std::string& args) {
    return call(std::move(name), core::Body::from_json(*json::parse(args)));
  }
  // A frame is a four-byte little-endian length, the JSON meta of that length, then the payload
  // with no length of its own. For {"docId":"d"} the length is 13, and whatever follows those 13
  // bytes is payload.
  core::Answer frame_call(std::string name, const std::string& meta, const std::string& payload) {
    return call(std::move(name), core::Body::from_bytes(sized(meta) + payload));
  }
  // The check is non-fatal and the data is returned either way, so a failure reports the error
  // text and the caller's comparison still runs.
  static std::string ok(const core::Answer& a) {
    EXPECT_NE(a.kind, core::Answer::Kind::error) << a.data;
    return a.data;
  }
  static std::string refused(const core::Answer& a) {
    EXPECT_EQ(a.kind, core::Answer::Kind::error) << a.data;
    return a.data;
  }
  std::string rows(const std::string& table) {
    return index::testing::value(db->connection, "SELECT count(*) FROM " + table);
  }

  // Declared before `app` so that it is destroyed after it: the folder outlives the state that
  // holds the open database.
  index::testing::TempChannel channel;
  core::Managed app;
  index::IndexDb* db = nullptr;
  std::uint64_t epoch = 0;
};

TEST_F(DocstoreCommands, AppendedBytesLoadBackThroughTheCommands) {
  std::mt19937 random(3);
  // An empty update, a large one and a single byte. The empty one has to come back as an entry of
  // length 0, so the count below is 3.
  std::vector<std::string> sent = {"", testing::random_bytes(random, 2'000'000), "x"};
  for (const auto& update : sent) {
    EXPECT_EQ(ok(frame_call("append_yjs_update", "{\"docId\":\"d\"}", update)), "null");
  }
  // The meta may also be an array, with the arguments by position instead of by name.
  EXPECT_EQ(ok(frame_call("save_yjs_disk_replica_pending",
                          "[\"d\", " + std::to_string(epoch) + ", null, \"h\", false]", "P")),
            "null");
  // The reply starts with a flag byte of 0 for no snapshot, a snapshot length of 0 and the number
  // of updates, followed by each update with its length. The tail has 0xFFFFFFFF in place of a
  // confirmed replica's length, because only a pending one was saved, then the pending bytes and
  // their hash.
  std::string expected = std::string(1, '\0') + u32(0) + u32(3);
  for (const auto& update : sent) expected += sized(update);
  expected += u32(0xFFFFFFFFu) + sized("P") + sized("h");
  auto loaded = json_call("load_yjs_state", "{\"docId\":\"d\"}");
  EXPECT_EQ(loaded.kind, core::Answer::Kind::bytes);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 2 MB.
  EXPECT_TRUE(loaded.data == expected);
  // Asked in parts, the history comes without the replica's tail and the replica with no history.
  std::string history = std::string(1, '\0') + u32(0) + u32(3);
  for (const auto& update : sent) history += sized(update);
  EXPECT_TRUE(json_call("load_yjs_state", "{\"docId\":\"d\",\"parts\":\"history\"}").data == history);
  // The nine zero bytes are an empty history: one flag byte, four for the snapshot length and four
  // for the update count.
  EXPECT_EQ(json_call("load_yjs_state", "{\"docId\":\"d\",\"parts\":\"replica\"}").data,
            std::string(9, '\0') + u32(0xFFFFFFFFu) + sized("P") + sized("h"));
  EXPECT_EQ(refused(json_call("load_yjs_state", "{\"docId\":\"d\",\"parts\":\"all\"}")),
            "invalid args `parts` for command `load_yjs_state`: expected \"history\" or \"replica\"");

  // The 3 splits the payload: "SNP" is the snapshot and the remaining "sv" is its state vector.
  EXPECT_EQ(ok(frame_call("save_yjs_snapshot", "[\"d\", null, null, 3]", "SNPsv")), "null");
  // The entry claims one byte, so "V" is stored for "e" and the trailing "extra" is ignored.
  EXPECT_EQ(ok(frame_call("save_yjs_state_vectors", "{\"entries\":[[\"e\",1]]}", "Vextra")), "null");
  auto listed = json_call("list_yjs_state_vectors", "{}");
  EXPECT_EQ(listed.kind, core::Answer::Kind::bytes);
  // Either order is accepted, since the listing promises none.
  EXPECT_TRUE(listed.data == u32(2) + sized("d") + sized("sv") + sized("e") + sized("V") ||
              listed.data == u32(2) + sized("e") + sized("V") + sized("d") + sized("sv"));

  EXPECT_EQ(ok(frame_call("save_yjs_disk_replica", "[\"d\", null]", "S")), "null");
  EXPECT_EQ(ok(json_call("clear_yjs_doc", "{\"docId\":\"d\"}")), "null");
  // Nine bytes with no tail show that the clear removed the replica row along with the snapshot
  // and the updates.
  EXPECT_EQ(json_call("load_yjs_state", "{\"docId\":\"d\"}").data, std::string(9, '\0'));
}

TEST_F(DocstoreCommands, MarkerUiStateAndPruneAnswers) {
  auto marker = ok(json_call("get_sync_marker", "{}"));
  // The generation is taken from the reply, so the test does not depend on how many changes the
  // setup made.
  auto gen = json::parse(marker)->find("gen")->as_i64().value();
  EXPECT_EQ(marker, "{\"marker\":null,\"gen\":" + std::to_string(gen) + "}");
  // The marker contains a quote, which has to be escaped again when it is read back below.
  EXPECT_EQ(ok(json_call("set_sync_marker", "{\"marker\":\"m\\\"1\",\"gen\":" + std::to_string(gen) + "}")),
            "true");
  db->rebuilt = true;
  EXPECT_EQ(ok(json_call("get_sync_marker", "{}")),
            "{\"marker\":\"m\\\"1\",\"gen\":" + std::to_string(gen) + "}");
  // A generation that does not match is an ordinary "false", not an error.
  EXPECT_EQ(ok(json_call("set_sync_marker", "{\"marker\":\"m\",\"gen\":-1}")), "false");

  EXPECT_EQ(ok(json_call("get_note_ui_state", "{\"docId\":\"d\"}")), "null");
  // A `vault` naming another channel is ignored: the note UI state is the foreground's.
  EXPECT_EQ(ok(json_call("set_note_ui_state",
                         "{\"docId\":\"d\",\"uiState\":\"{\\\"f\\\":1}\",\"vault\":\"elsewhere\"}")),
            "null");
  // The state comes back as a JSON string holding the text, not as a nested object.
  EXPECT_EQ(ok(json_call("get_note_ui_state", "{\"docId\":\"d\"}")), "\"{\\\"f\\\":1}\"");

  ok(frame_call("append_yjs_update", "{\"docId\":\"dead\"}", "u"));
  // The first 35 characters end right after the update count, so the test leaves the rest of the
  // reply open.
  EXPECT_EQ(ok(json_call("prune_yjs_docs", "{\"live\":[\"alive\"]}")).substr(0, 35),
            "{\"docsRemoved\":0,\"updatesRemoved\":1");
  // The UI state saved above belonged to "d", which is not in the live list, so the prune took it
  // as well.
  EXPECT_EQ(rows("note_ui_state"), "0");
}

TEST_F(DocstoreCommands, RefusalsComeInOrderAndStoreNothing) {
  struct Case {
    const char* command;
    std::string body;  // raw frame bytes
    std::string text;
  };
  const std::string stale = "{\"docId\":\"d\",\"expectedEpoch\":" + std::to_string(epoch + 5) + "}";
  // Most lengths here overrun on purpose: the second frame announces 3 bytes of meta and carries
  // 2, and a snapshot length of 9 meets 3 bytes. An empty `text` means that the refusal comes from
  // the JSON reader.
  const Case cases[] = {
      {"append_yjs_update", "", "binary ipc: truncated frame"},
      {"append_yjs_update", u32(3) + "{}", "binary ipc: meta length past end of frame"},
      {"append_yjs_update", sized("{\"docId\":1}") + "u", ""},  // the JSON reader's own text
      {"save_yjs_snapshot", sized("{\"docId\":\"d\",\"snapshotLen\":9}") + "abc",
       "binary ipc: snapshot length past end of frame"},
      {"save_yjs_snapshot", sized("{\"docId\":\"d\",\"snapshotLen\":-1}") + "abc", ""},
      {"save_yjs_state_vectors", sized("{\"entries\":[[\"a\",4]]}") + "abc",
       "binary ipc: state vector past end of frame"},
      {"save_yjs_state_vectors", sized("{\"entries\":[[\"a\",1,2]]}") + "abc", ""},
      {"save_yjs_disk_replica_pending", sized("{\"docId\":\"d\"}") + "abc", ""},
      // A bad frame is answered before a stale epoch; a good frame then meets the guard.
      {"save_yjs_snapshot", sized("{\"docId\":\"d\",\"expectedEpoch\":999,\"snapshotLen\":9}"),
       "binary ipc: snapshot length past end of frame"},
      {"append_yjs_update", sized(stale) + "u", "vault-mismatch"},
      {"save_yjs_disk_replica", sized(stale) + "u", "vault-mismatch"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.command) + " " + test.text);
    std::string text = refused(call(test.command, core::Body::from_bytes(test.body)));
    // The reader's wording is not fixed here; its message only has to give a position.
    if (test.text.empty()) {
      EXPECT_NE(text.find(" at line "), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.substr(0, test.text.size()), test.text);
    }
  }
  EXPECT_EQ(refused(json_call("prune_yjs_docs", "{\"live\":[]}")),
            "refusing to prune CRDT rows against an empty live set");
  EXPECT_NE(refused(json_call("set_sync_marker", "{\"marker\":\"m\",\"gen\":1.5}")).find("invalid args `gen`"),
            std::string::npos);
  // Counting after all the refusals shows that none of them stored part of its data first.
  for (const char* table : {"yjs_updates", "yjs_snapshot", "yjs_disk_replica"}) EXPECT_EQ(rows(table), "0");

  // With no channel open, a frame error is still the answer, and a good call meets the guard.
  vaults::vault_state(app).vault_registry.lock()->foreground.reset();
  // This frame is well formed and only its meta lacks the document id, so the refusal is not one
  // of the "binary ipc" texts.
  EXPECT_EQ(refused(frame_call("append_yjs_update", "{}", "")).find("binary ipc"), std::string::npos);
  EXPECT_EQ(refused(frame_call("append_yjs_update", "{\"docId\":\"d\"}", "u")), "no channel is open");
  EXPECT_EQ(refused(json_call("load_yjs_state", "{\"docId\":\"d\"}")), "no channel is open");
}

}  // namespace
}  // namespace tavlen::docstore
