// Links across channels: matching one raw target against an account's listings, the rewrite of a
// channel's `links_across` from its own links on a real index, and reading what links into a note.
#include "index/links_across.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "index/batch.h"
#include "index/match_links_across.h"
#include "support/index_command_channel.h"
#include "support/index_fixture.h"
#include "support/log_capture.h"

namespace tavlen::index {
namespace {

using testing::rows;
using workspaces::ChannelEstate;
using workspaces::ListedChannel;
using workspaces::ListedNote;

ListedChannel channel(std::string account, std::string id, std::string name,
                      std::vector<std::string> former, std::vector<ListedNote> notes) {
  return ListedChannel{std::move(account), "w1", "Team", false, std::move(id), std::move(name),
                       std::move(former), false, std::move(notes)};
}

// Account "acc": Design (formerly Sketches), Notes and Other in the workspace Team; "acc2" lists
// a channel of the same workspace.
ChannelEstate fixture() {
  ChannelEstate estate;
  workspaces::store_channel_listing(
      estate,
      channel("acc", "c1", "Design", {"Sketches"},
              {{"n1", "drafts/api.md", std::nullopt, {"api.md"}},
               {"n2", "Plan.md", std::nullopt, {}},
               {"same", "Dup.md", std::nullopt, {}}}),
      "/c1");
  workspaces::store_channel_listing(
      estate,
      channel("acc", "c2", "Notes", {},
              {{"n3", "Plan.md", std::nullopt, {}},
               {"n4", "Only.md", "Lonely", {}},
               {"n5", "Twin.md", std::nullopt, {}}}),
      "/c2");
  workspaces::store_channel_listing(
      estate,
      channel("acc", "c3", "Other", {},
              {{"n6", "Twin.md", std::nullopt, {}}, {"same", "Same2.md", std::nullopt, {}}}),
      "/c3");
  workspaces::store_channel_listing(
      estate, channel("acc2", "c4", "Foreign", {}, {{"n7", "Foreign.md", std::nullopt, {}}}), "/c4");
  return estate;
}

TEST(MatchLinksAcross, Answers) {
  ChannelEstate estate = fixture();
  struct Case {
    const char* channel;
    std::string target;
    std::optional<LinkAcross> answer;
  };
  const Case cases[] = {
      {"c1", "Plan", LinkAcross{"c1", "n2"}},  // the source channel first, though c2 has one too
      {"c2", "Plan", LinkAcross{"c2", "n3"}},
      {"c1", "Only", LinkAcross{"c2", "n4"}},  // another channel of the workspace
      {"c1", "Lonely", LinkAcross{"c2", "n4"}},  // by title
      {"c2", "Team/Sketches/api", LinkAcross{"c1", "n1"}},  // former name, former path
      {"c2", "Team/Design/api", LinkAcross{"c1", "n1"}},    // present name, former path
      {"c2", "Team/Sketches/drafts/api.md", LinkAcross{"c1", "n1"}},
      {"c1", "Twin", std::nullopt},     // two candidates in the deciding pass
      {"c1", "Foreign", std::nullopt},  // another account's listing
      {"c9", "Plan", std::nullopt},     // a pair that is not listed
      {"c1", "", std::nullopt},
      {"c1", "  |alias", std::nullopt},
      {"c1", "#Heading", std::nullopt},
      {"c1", std::string(501, 'x'), std::nullopt},
      // One id in two channels: the later record of the table (c3 after c1) names the channel.
      {"c1", "Dup", LinkAcross{"c3", "same"}},
      {"c3", "Same2", LinkAcross{"c3", "same"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_links_across(estate, "acc", c.channel, c.target), c.answer)
        << c.channel << " " << c.target;
  }
  EXPECT_EQ(match_links_across(estate, "acc2", "c4", "Plan"), std::nullopt);
}

TEST(MatchLinksAcross, TheTableFollowsTheListings) {
  ChannelEstate estate = fixture();
  EXPECT_EQ(match_links_across(estate, "acc", "c1", "Fresh"), std::nullopt);
  ASSERT_TRUE(estate.link_view.note_tables.contains("acc"));
  const workspaces::NoteTable* kept = estate.link_view.note_tables.at("acc").get();

  ListedChannel c3 = *workspaces::get_listed_channel(estate, "acc", "c3");
  EXPECT_FALSE(workspaces::store_channel_listing(estate, c3, "/c3"));
  EXPECT_EQ(estate.link_view.note_tables.at("acc").get(), kept);

  c3.notes.push_back({"n8", "Fresh.md", std::nullopt, {}});
  EXPECT_TRUE(workspaces::store_channel_listing(estate, c3, "/c3"));
  EXPECT_EQ(match_links_across(estate, "acc", "c1", "Fresh"), (LinkAcross{"c3", "n8"}));

  workspaces::drop_listed_channel(estate, "acc", "c3");
  EXPECT_EQ(match_links_across(estate, "acc", "c1", "Fresh"), std::nullopt);
}

TEST(ListedNotes, AddressesForEveryOtherNameAndPath) {
  ListedChannel design = channel("a", "c", "Design", {"Sketches"},
                                 {{"n", "drafts/api.md", "Api", {"api.md"}}, {"m", "b.md", std::nullopt, {}}});
  std::vector<LinkNote> notes;
  append_listed_notes(design, notes);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].former_addresses,
            (std::vector<std::string>{"Team/Design/api.md", "Team/Sketches/drafts/api.md",
                                      "Team/Sketches/api.md"}));
  EXPECT_EQ(notes[0].title, "Api");
  EXPECT_TRUE(notes[0].open);
  design.former_names.clear();
  notes.clear();
  append_listed_notes(design, notes);
  EXPECT_TRUE(notes[1].former_addresses.empty());
}

class LinksAcrossTable : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_index(folder.root());
    ASSERT_TRUE(opened) << opened.error();
    db.emplace(std::move(*opened));
  }
  base::Connection& c() { return db->connection; }
  void note(const std::string& relative, const std::string& text) {
    folder.write(relative, text);
    auto done = index_created_note(c(), folder.root(), folder.path(relative));
    ASSERT_TRUE(done) << done.error();
  }
  std::string id_of(const std::string& relative) {
    return testing::value(c(), "SELECT id FROM notes WHERE path = '" + relative + "'");
  }

  testing::TempChannel folder;
  std::optional<IndexDb> db;
};

TEST_F(LinksAcrossTable, ARewriteStoresEveryLinkThatReachesOneNote) {
  // This index is the channel c1 of the fixture.
  note("a.md", "[[Only]] and [[Only|again]], [[Twin]], [[Nowhere]], [[Plan]]");
  note("b.md", "[[Lonely]]");
  ChannelEstate estate = fixture();
  auto written = resolve_links_across(c(), estate, "acc", "c1");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, 4u);
  const std::string a = id_of("a.md");
  const std::string b = id_of("b.md");

  auto into = backlinks_into(c(), "c2", "n4");
  ASSERT_TRUE(into) << into.error();
  ASSERT_EQ(into->size(), 3u);
  std::vector<std::string> texts;
  for (const BacklinkRow& row : *into) texts.push_back(row.id + ":" + row.link_text);
  std::sort(texts.begin(), texts.end());
  std::vector<std::string> expected = {a + ":Only", a + ":Only|again", b + ":Lonely"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(rows(c(), "SELECT dst_vault_id || '/' || dst_note_id FROM links_across WHERE dst_note_id <> 'n4'"),
            (std::vector<std::string>{"c1/n2"}));

  // Once Twin names one note, the next rewrite stores it; a source the estate no longer lists
  // rewrites to nothing.
  ListedChannel other = *workspaces::get_listed_channel(estate, "acc", "c3");
  other.notes.erase(other.notes.begin());
  workspaces::store_channel_listing(estate, other, "/c3");
  EXPECT_EQ(resolve_links_across(c(), estate, "acc", "c1"), 5u);
  EXPECT_EQ(resolve_links_across(c(), estate, "acc", "c9"), 0u);
  EXPECT_EQ(testing::value(c(), "SELECT count(*) FROM links_across"), "0");

  // A linking note that leaves the index leaves the answers with it.
  ASSERT_EQ(resolve_links_across(c(), estate, "acc", "c1"), 5u);
  ASSERT_TRUE(c().exec(("DELETE FROM notes WHERE id = '" + b + "'").c_str()));
  EXPECT_EQ(backlinks_into(c(), "c2", "n4")->size(), 2u);
  ASSERT_TRUE(clear_links_across(c()));
  EXPECT_EQ(testing::value(c(), "SELECT count(*) FROM links_across"), "0");
}

TEST_F(LinksAcrossTable, AFailedRewriteKeepsTheTable) {
  note("a.md", "[[Only]]");
  ChannelEstate estate = fixture();
  ASSERT_EQ(resolve_links_across(c(), estate, "acc", "c1"), 1u);
  ASSERT_TRUE(c().exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON links_across "
                       "BEGIN SELECT RAISE(ABORT, 'refused here'); END"));
  auto failed = resolve_links_across(c(), estate, "acc", "c1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "refused here");
  EXPECT_EQ(testing::value(c(), "SELECT count(*) FROM links_across"), "1");
}

}  // namespace
}  // namespace tavlen::index

namespace tavlen::index {
namespace {

// The listing command on a registered channel whose index refuses the rewrite: the store stands,
// the count leaves that channel out and one warning says why.
class ListingCommandOnChannel : public testing::CommandChannelTest {};

TEST_F(ListingCommandOnChannel, AFailingChannelIsLoggedAndLeftOutOfTheCount) {
  note("a.md", "[[a]]");
  open();
  ASSERT_TRUE(c().exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON links_across "
                       "BEGIN SELECT RAISE(ABORT, 'refused here'); END"));
  tavlen::testing::LogCapture log;
  const std::string listing =
      R"({"listing":{"account_id":"acc","workspace_id":"w","workspace_name":"W","guest":false,)"
      R"("channel_id":"c","channel_name":"C","former_names":[],"whole_channel":false,)"
      R"("notes":[{"id":"n","path":"a.md","former_paths":[]}]}})";
  auto answer = call("set_channel_listing", listing);
  ASSERT_EQ(answer.kind, core::Answer::Kind::json) << answer.data;
  EXPECT_EQ(answer.data, "0");
  EXPECT_TRUE(workspaces::find_listed_channel(*workspaces::estate_state(app).estate.lock(), "acc", "c"));
  bool warned = false;
  for (const std::string& line : log.lines()) {
    warned = warned || line.find("links across channels not answered for one channel: refused here") !=
                           std::string::npos;
  }
  EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace tavlen::index
