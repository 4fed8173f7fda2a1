/*
 * Tests whether a folder may open under the current session, and what a new session note does to
 * channels already registered. The decision cases write a real `.context/config.json`, turn the
 * folder into a key with session_gate_key and hand note, path text and key to session_gate_allows.
 * The later tests call apply_session_note on one VaultState, which holds the stored note, the
 * highest sequence number and the registry. The order of those calls matters, because a note is
 * judged against the number and the foreground that earlier calls left behind.
 */
#include "vaults/session_gate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/registered_channel.h"
#include "vaults/registry.h"
#include "vaults/vault_state.h"

namespace tavlen::vaults {
namespace {

namespace fs = std::filesystem;
using records::HeldAccount;

class SessionGateTest : public ::testing::Test {
 protected:
  // The process id and the test's name are both in the path, so test programs running side by side
  // don't share a folder. Clearing it first matters when an aborted run that had the same process
  // id never reached TearDown.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("tavlen-gate-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A folder whose `.context/config.json` holds `record` (no `.context` at all without one).
  fs::path channel(const std::string& name, const std::optional<std::string>& record) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    if (record) {
      fs::create_directories(folder / ".context");
      // The stream is a temporary, so the file is flushed and closed when this statement ends,
      // before a caller reads the record.
      std::ofstream(folder / ".context" / "config.json") << *record;
    }
    return folder;
  }
  fs::path root_;
};

// A signed-out note without folder listings. Its server ends in a slash while kAccountRecord's
// doesn't, so cases that match the two also show that the slash makes no difference for the stamp.
SessionNote offline(std::vector<HeldAccount> held) { return SessionNote{"server-a/", false, std::move(held), {}}; }

constexpr const char* kAccountRecord =
    R"({"organizationId":"o1","serverVaultId":"v1","accountUserId":"u1","server":"server-a"})";

TEST_F(SessionGateTest, DecisionTable) {
  // The last value is `unreachable`: an `_out` account can't be reached, the `_up` one can.
  const HeldAccount u1_out{"u1", "server-a/", true};
  const HeldAccount u1_up{"u1", "server-a/", false};
  const HeldAccount u2_out{"u2", "server-a/", true};
  // What the note's `folders` map holds for the case's folder. It is a choice rather than a map
  // because the folder's path is known only inside the loop; `no` means no entry at all, which
  // differs from an entry holding null.
  enum class Listing { no, null, empty, u2, u2_other_spelling };
  struct Case {
    const char* name;
    std::optional<std::string> record;  // none: no `.context`
    std::optional<SessionNote> note;
    Listing listing;
    bool allowed;
  };
  // Example of the signed-out rule: the stamp names u1 on server-a, so a note holding u1 as
  // unreachable opens the folder and one holding u1 as reachable doesn't. A stamp without an
  // account opens only when a single unreachable account is held: {u2_out} is enough, {u1_out,
  // u2_out} leaves the choice open and is refused.
  const Case cases[] = {
      // No note yet: only local folders open.
      {"no note, account folder", kAccountRecord, std::nullopt, Listing::no, false},
      {"no note, server channel only", R"({"serverVaultId":"v1"})", std::nullopt, Listing::no, false},
      {"no note, no record", std::nullopt, std::nullopt, Listing::no, true},
      {"no note, local record", R"({"name":"x","serverVaultId":""})", std::nullopt, Listing::no, true},
      // Signed in: everything opens.
      {"signed in, account folder listed for another", kAccountRecord,
       SessionNote{"server-z", true, {}, {}}, Listing::u2, true},
      // Signed out: the account must be held on the note's server and unreachable.
      {"unreachable account of the stamp", kAccountRecord, offline({u1_out}), Listing::no, true},
      {"reachable account of the stamp", kAccountRecord, offline({u1_up}), Listing::no, false},
      {"stamp of another server", R"({"organizationId":"o1","accountUserId":"u1","server":"server-b"})",
       offline({u1_out}), Listing::no, false},
      {"held account without the note's slash is not held here", kAccountRecord,
       offline({{"u1", "server-a", true}}), Listing::no, false},
      {"no account in the stamp, one unreachable", R"({"organizationId":"o1","server":"server-a/"})",
       offline({u2_out}), Listing::no, true},
      {"no account in the stamp, two unreachable", R"({"organizationId":"o1","server":"server-a/"})",
       offline({u1_out, u2_out}), Listing::no, false},
      {"nothing held on the note's server", kAccountRecord, offline({}), Listing::no, false},
      // The page's listing decides by its account alone.
      {"listed for u2, u2 unreachable", R"({"organizationId":"o1","accountUserId":"u1","server":"server-b"})",
       offline({u2_out}), Listing::u2, true},
      {"listed for u2, only u1 unreachable", kAccountRecord, offline({u1_out}), Listing::u2, false},
      {"listed for u2 under another spelling", kAccountRecord, offline({u2_out}),
       Listing::u2_other_spelling, true},
      // Local folders open unless listed; listed ones are gated like account folders.
      {"local, not listed, nothing held", std::nullopt, offline({}), Listing::no, true},
      {"local, listed with null, one unreachable", std::nullopt, offline({u1_out}), Listing::null, true},
      {"local, listed with null, one reachable", std::nullopt, offline({u1_up}), Listing::null, false},
      {"local, listed with empty text, two unreachable", std::nullopt, offline({u1_out, u2_out}),
       Listing::empty, false},
      {"server channel without organisation, one unreachable", R"({"serverVaultId":"v1"})",
       offline({u1_out}), Listing::no, true},
      // A record the strict reader refuses is read leniently: string values, a later repeated key.
      {"repeated key, later value names server-a", 
       R"({"organizationId":"o1","server":"server-b","server":"server-a","accountUserId":"u1"})",
       offline({u1_out}), Listing::no, true},
      {"repeated key, no note", R"({"organizationId":"o1","organizationId":"o2"})", std::nullopt,
       Listing::no, false},
      {"wrongly typed fields are absent: local", R"({"organizationId":5,"serverVaultId":false})",
       std::nullopt, Listing::no, true},
      {"wrongly typed account is absent: one unreachable decides",
       R"({"organizationId":"o1","server":"server-a","accountUserId":7})", offline({u2_out}), Listing::no, true},
      // A record that is not a JSON object is gated as an account folder naming nothing else.
      {"not JSON, no note", "{not json", std::nullopt, Listing::no, false},
      {"an array, no note", R"(["o1","v1"])", std::nullopt, Listing::no, false},
      {"not JSON, one unreachable", "{not json", offline({u1_out}), Listing::no, true},
      {"not JSON, two unreachable", "{not json", offline({u1_out, u2_out}), Listing::no, false},
      {"not JSON, signed in", "{not json", SessionNote{"s", true, {}, {}}, Listing::no, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The running number gives each case a new folder, so a case without a record can't find the
    // `.context` of an earlier one.
    const fs::path folder = channel("c" + std::to_string(n++), c.record);
    std::optional<SessionNote> note = c.note;
    const std::string text = folder.string();
    // A case with a listing other than `no` must also have a note, since the assignments below
    // dereference the optional without a check.
    switch (c.listing) {
      case Listing::no: break;
      // This creates an entry that names no account. It is enough to put a local folder under the
      // account rules, so a reachable account then keeps it shut.
      case Listing::null: note->folders[text] = std::nullopt; break;
      case Listing::empty: note->folders[text] = ""; break;
      case Listing::u2: note->folders[text] = "u2"; break;
      // Gives `<folder>/./`, the same folder in other characters, so comparing the path texts
      // alone would miss the listing.
      case Listing::u2_other_spelling: note->folders[(folder / "." / "").string()] = "u2"; break;
    }
    EXPECT_EQ(session_gate_allows(note, text, session_gate_key(folder)), c.allowed) << c.name;
  }
}

// Without a `.context` there is no key, and a record the strict reader accepts gives its four
// values. In the third record the repeated `server` makes strict reading fail; the lenient reading
// then takes the later value `b` and treats the numeric serverVaultId as absent. `12` is valid
// JSON but not an object, so the organization is set to a marker, and the folder counts as an
// account folder instead of a local one.
TEST_F(SessionGateTest, KeysComeFromTheStampOrTheLenientRecord) {
  EXPECT_EQ(session_gate_key(channel("none", std::nullopt)), std::nullopt);
  EXPECT_EQ(session_gate_key(channel("strict", kAccountRecord)),
            (SessionGateKey{"o1", "v1", "u1", "server-a"}));
  EXPECT_EQ(session_gate_key(channel("lenient", R"({"server":"a","server":"b","serverVaultId":1})")),
            (SessionGateKey{std::nullopt, std::nullopt, std::nullopt, "b"}));
  EXPECT_EQ(session_gate_key(channel("text", "12")),
            (SessionGateKey{std::string(kUnreadableRecordOrganization), {}, {}, {}}));
}

TEST(SessionNoteReading, AnObjectOrAnArrayOfTheFourValues) {
  // The values can come by name or by position, in the order server, signedIn, held, folders. The
  // held accounts follow the same pattern with userId, server, unreachable.
  auto object = json::read_text<SessionNote>(
      R"({"server":"s","signedIn":false,"held":[{"userId":"u","server":"s","unreachable":true}],"folders":{"/a":null,"/b":"u"}})");
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->folders.at("/a"), std::nullopt);
  EXPECT_EQ(json::read_text<SessionNote>(R"(["s",false,[["u","s",true]],{"/a":null,"/b":"u"}])"), object);
  // A missing `folders` is an error, not an empty listing, and a listed account has to be text or
  // null.
  EXPECT_FALSE(json::read_text<SessionNote>(R"({"server":"s","signedIn":false,"held":[]})"));
  EXPECT_FALSE(json::read_text<SessionNote>(R"({"server":"s","signedIn":false,"held":[],"folders":{"/a":1}})"));
}

// A note that refuses the foreground channel closes it, unless it is on screen or the note is stale.
TEST_F(SessionGateTest, NotesCloseTheForegroundChannelInOrder) {
  VaultState state;
  const fs::path folder = channel("Team", kAccountRecord);
  const auto open = testing::register_channel(state.vault_registry, folder);
  const SessionNote signed_in{"server-a/", true, {}, {}};
  const SessionNote signed_out = offline({});

  // Sets the stored number to 5, against which the next two notes are measured.
  apply_session_note(state, signed_in, std::nullopt, 5);
  EXPECT_TRUE(testing::is_registered(state.vault_registry, open.key));
  apply_session_note(state, signed_out, std::nullopt, 4);  // stale: neither stored nor applied
  EXPECT_EQ(stored_session_note(state), signed_in);
  EXPECT_TRUE(testing::is_registered(state.vault_registry, open.key));
  // An equal number is accepted, as only a lower one is stale. The path on screen is spelled
  // differently from the registered one and still protects the channel.
  apply_session_note(state, signed_out, (folder / "." / "").string(), 5);  // on screen: kept
  EXPECT_EQ(stored_session_note(state), signed_out);
  EXPECT_TRUE(testing::is_registered(state.vault_registry, open.key));

  // The guard is a temporary that ends with this statement, so the registry isn't locked while the
  // next call changes it.
  const std::uint64_t counter = state.vault_registry.lock()->epoch_counter;
  // Without a number the note is applied whatever number is stored. Nothing is on screen now, so
  // the refusal removes the entry, clears the foreground and moves the epoch on by one.
  apply_session_note(state, signed_out, std::nullopt, std::nullopt);
  {
    // The block releases this guard before get_vault_epoch is handed the same locked registry.
    auto registry = state.vault_registry.lock();
    EXPECT_FALSE(registry->foreground);
    EXPECT_FALSE(registry->vaults.contains(open.key));
    EXPECT_EQ(registry->epoch_counter, counter + 1);
  }
  EXPECT_EQ(get_vault_epoch(state.vault_registry), counter + 1);

  apply_session_note(state, signed_in, std::nullopt, 4);  // a note without seq left the slot at 5
  EXPECT_EQ(stored_session_note(state), signed_out);
}

// The sixteen notes may arrive in any order. If 16 comes first, the others are stale; if it comes
// later, it replaces a lower one. Either way `s16` and 16 remain, provided the check of the number
// and the storing of the note can't be split by another thread.
TEST_F(SessionGateTest, RacingNotesEndWithTheHighestSeqStored) {
  VaultState state;
  {
    // The jthreads join when this vector is destroyed at the end of the block, so the checks below
    // run after every sender has finished and `state` outlives them all.
    std::vector<std::jthread> senders;
    for (std::uint64_t seq = 1; seq <= 16; ++seq) {
      // `seq` is captured by value because the loop goes on changing it while the threads start.
      senders.emplace_back([&state, seq] {
        apply_session_note(state, SessionNote{"s" + std::to_string(seq), true, {}, {}}, std::nullopt, seq);
      });
    }
  }
  EXPECT_EQ(stored_session_note(state)->server, "s16");
  EXPECT_EQ(*state.session_note_seq.lock(), 16u);
}

// The note refuses the folder in both calls, and only the foreground differs between them. A
// channel that is merely held in the background stays registered; once the foreground names its
// key, the same note removes it.
TEST_F(SessionGateTest, BackgroundHoldsAreClosedOnlyWithTheForeground) {
  VaultState state;
  const fs::path held = channel("Held", kAccountRecord);
  const auto background = testing::register_channel(state.vault_registry, held, {.foreground = false});
  apply_session_note(state, offline({}), std::nullopt, std::nullopt);
  EXPECT_TRUE(testing::is_registered(state.vault_registry, background.key));

  // The same folder in the foreground, still held in the background, leaves all the same.
  state.vault_registry.lock()->foreground = background.key;
  apply_session_note(state, offline({}), std::nullopt, std::nullopt);
  EXPECT_FALSE(testing::is_registered(state.vault_registry, background.key));
}

}  // namespace
}  // namespace tavlen::vaults
