/*
 * Builds one small graph of notes in memory and checks the atlas view drawn from it at each level
 * of focus, the snapshot of the whole scope, and the JSON text of both. The fixture adds the notes
 * first, then names the workspaces, then records the answer that joins the two workspaces. Tests
 * ask for a view by focus id, where no focus means the top level. The expected counts all follow
 * from the six links in the fixture, so a link added there changes numbers in several tests.
 */
#include "atlas/atlas_view.h"

#include <gtest/gtest.h>

#include "atlas/atlas_answers.h"
#include "atlas/atlas_assemble.h"
#include "atlas/atlas_build.h"
#include "atlas/atlas_fixture.h"
#include "atlas/atlas_reads.h"

namespace tavlen::atlas {
namespace {

using records::AtlasScope;
using testing::add_source;

// Two workspaces: w with channels A and B linked five times between them, and v (home) whose
// channel C links once into A through an answer.
class AtlasViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three links from A to B; with the two that b1 sends back they make the five.
    add_source(live_, "w", "A", {{"a1", "a1.md", {"b1", "b2", "b3"}}});
    // b1 names a1 twice, which must count as two links. The path of b3 puts it in a folder, which
    // gives B its "B/sub" circle.
    add_source(live_, "w", "B", {{"b1", "b1.md", {"a1", "a1"}}, {"b2", "b2.md", {}}, {"b3", "sub/b3.md", {}}});
    // "over there" is no note's name here; the answer recorded below, keyed by c1 and this text,
    // leads it to a1.
    add_source(live_, "v", "C", {{"c1", "c1.md", {"over there"}}});
    records::AtlasContext context;
    context.workspaces.resize(2);
    context.workspaces[0].id = "w";
    context.workspaces[0].name = "Work";
    context.workspaces[1].id = "v";
    context.workspaces[1].name = "Zeta";
    context.workspaces[1].home = true;
    atlas_replace_context(live_, context);
    records::Confirmed to_a1{records::ConfirmedKind::note, "A", "a1.md"};
    atlas_record_answers(live_, {{{"c1", "over there"}, to_a1}}, Clock::now());
  }

  AtlasView view(std::optional<std::string> focus) {
    return atlas_view_for_scope(live_, AtlasScope::all, focus, Clock::now());
  }

  AtlasLive live_{"acct"};
};

std::vector<std::string> circle_ids(const AtlasView& v) {
  std::vector<std::string> ids;
  for (const AtlasCircle& c : v.circles) ids.push_back(c.id);
  return ids;
}

TEST_F(AtlasViewTest, LinesAndOutsideCountPerUnitOfTheFocus) {
  struct Case {
    std::optional<std::string> focus;
    std::vector<std::string> circles;
    // One line per pair of circles, both directions added up: 3 from A to B and 2 back give 5.
    std::vector<AtlasLine> lines;
    // Links with just one end inside the focus. For A that is its five with B and the one from c1,
    // so 6; for w only c1's link crosses the border, so 1.
    std::uint32_t outside;
  } cases[] = {
      {std::nullopt, {"v", "w"}, {{"v", "w", 1}}, 0},  // home first, though "Zeta" > "Work"
      {"w", {"A", "B"}, {{"A", "B", 5}}, 1},
      {"A", {}, {}, 6},
      {"B", {"B/sub"}, {}, 5},
      {"a1", {}, {}, 0},
      {"nothing", {}, {}, 0},
  };
  for (const Case& c : cases) {
    AtlasView v = view(c.focus);
    const std::string name = c.focus.value_or("(top)");
    // The focus is handed back as asked, even when it names nothing.
    EXPECT_EQ(v.focus, c.focus) << name;
    EXPECT_EQ(circle_ids(v), c.circles) << name;
    EXPECT_EQ(v.lines, c.lines) << name;
    EXPECT_EQ(v.outside, c.outside) << name;
  }
}

TEST_F(AtlasViewTest, TrailRunsFromTheTopDownToTheFocus) {
  AtlasView v = view("B/sub");
  std::vector<std::string> trail;
  for (const AtlasTrailStep& step : v.trail) trail.push_back(step.id);
  // The focus itself is the last step of its own trail.
  EXPECT_EQ(trail, (std::vector<std::string>{"w", "B", "B/sub"}));
  EXPECT_TRUE(view("nothing").trail.empty());
  EXPECT_TRUE(view(std::nullopt).trail.empty());
}

TEST_F(AtlasViewTest, NotesCarryTheirLinksBothWays) {
  AtlasView v = view("A");
  // Fatal, since the next line reads the first note.
  ASSERT_EQ(v.notes.size(), 1u);
  const AtlasViewNote& a1 = v.notes[0];
  // The third field is the innermost place holding the other note, so b3 gives "B/sub" and not
  // "B".
  EXPECT_EQ(a1.links_out, (std::vector<records::LinkEntry>{
                              {"b1", "b1", "B"}, {"b2", "b2", "B"}, {"b3", "b3", "B/sub"}}));
  // Repeated links are not merged, and c1 is listed although it lives in the other workspace.
  EXPECT_EQ(a1.links_in, (std::vector<records::LinkEntry>{
                             {"b1", "b1", "B"}, {"b1", "b1", "B"}, {"c1", "c1", "C"}}));
  EXPECT_EQ(a1.workspace, "w");
  std::vector<std::string> titles;
  // The loop binds to a member of the returned view, which keeps that whole temporary alive until
  // the loop ends.
  for (const AtlasViewNote& n : view("B").notes) titles.push_back(n.title);
  // b3 is missing because it sits in the folder, which the view of B shows as a circle instead.
  EXPECT_EQ(titles, (std::vector<std::string>{"b1", "b2"}));
}

TEST_F(AtlasViewTest, JsonKeepsEveryKeyInOrder) {
  EXPECT_EQ(write_atlas_view(AtlasView{}),
            R"({"focus":null,"trail":[],"circles":[],"notes":[],"lines":[],"outside":0})");
  // B counts 3 notes, the one in its folder included, while "notes" stays empty because no note
  // lies directly under a workspace.
  EXPECT_EQ(write_atlas_view(view("w")),
            R"({"focus":"w","trail":[{"id":"w","name":"Work"}],"circles":[)"
            R"({"id":"A","name":"A name","kind":"channel","notes":1,"by_request":false,"not_here":false,)"
            R"("guest":false,"home":false,"personal":false,"label":null,"broken":0,"ambiguous":0,"closed":0,"unconfirmed":0},)"
            R"({"id":"B","name":"B name","kind":"channel","notes":3,"by_request":false,"not_here":false,)"
            R"("guest":false,"home":false,"personal":false,"label":null,"broken":0,"ambiguous":0,"closed":0,"unconfirmed":0}],)"
            R"("notes":[],"lines":[{"from":"A","to":"B","count":5}],"outside":1})");
  AtlasView quoted;
  // The empty path must come out as "", the absent workspace as null.
  quoted.notes.push_back(AtlasViewNote{"n", "say \"hi\"\\\n", "", {}, {}, 0, 0, 0, 0, std::nullopt});
  EXPECT_EQ(write_atlas_view(quoted),
            R"({"focus":null,"trail":[],"circles":[],"notes":[{"id":"n","title":"say \"hi\"\\\n","path":"",)"
            R"("links_out":[],"links_in":[],"broken":0,"ambiguous":0,"closed":0,"unconfirmed":0,"workspace":null}],)"
            R"("lines":[],"outside":0})");
}

TEST_F(AtlasViewTest, SnapshotLeavesOutUnopenableNotesWithTheirEdges) {
  // The cache entry has to exist before at() looks it up, as at() throws for a missing key.
  atlas_ensure_built(live_, AtlasScope::all);
  // A reference, so the change below reaches the live cache that the snapshot is taken from.
  ScopeCache& cache = *live_.scope_cache.at(AtlasScope::all);
  for (ScopeEntry& e : cache.entries) {
    if (e.id == "b2") e.can_open = false;
  }
  AtlasSnapshot snapshot = atlas_snapshot_for_scope(live_, AtlasScope::all, Clock::now());
  for (const AtlasEntry& e : snapshot.nodes) EXPECT_NE(e.id, "b2");
  EXPECT_EQ(snapshot.nodes.size(), cache.entries.size() - 1);
  std::vector<std::string> edges;
  for (const AtlasEdge& e : snapshot.edges) edges.push_back(e.from + ">" + e.to);
  // Of the fixture's six links only a1>b2 goes, and the doubled b1>a1 stays doubled.
  EXPECT_EQ(edges, (std::vector<std::string>{"a1>b1", "a1>b3", "b1>a1", "b1>a1", "c1>a1"}));
  const std::string text = write_atlas_snapshot(snapshot);
  // The workspace counts 3 notes, not 4, so the hidden note is gone from the totals too.
  EXPECT_TRUE(text.starts_with(
      R"({"nodes":[{"id":"w","kind":"workspace","name":"Work","parent":null,"workspace":"w",)"
      R"("channel":null,"notes":3,"can_open":true,"by_request":false,"not_here":false,"guest":false,)"
      R"("home":false,"personal":false,"label":null,"broken":0,"ambiguous":0,"closed":0,"unconfirmed":0,"path":null},)"))
      << text;
  EXPECT_TRUE(text.ends_with(R"({"from":"c1","to":"a1","property":false}]})")) << text;
  EXPECT_EQ(write_atlas_snapshot({}), R"({"nodes":[],"edges":[]})");
}

}  // namespace
}  // namespace tavlen::atlas
