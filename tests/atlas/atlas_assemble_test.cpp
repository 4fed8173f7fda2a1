/*
 * Checks how a built scope and the recorded answers turn into counts per entry and edges between
 * entries. The scope tests store sources in an AtlasLive, build its `all` scope and assemble that
 * cache with live.answers, so building has to come before assembling. Two of them change the built
 * cache in between. The other tests hand plain lists to the tree and ordering helpers.
 */
#include "atlas/atlas_assemble.h"

#include <gtest/gtest.h>

#include "atlas/atlas_answers.h"
#include "atlas/atlas_build.h"
#include "atlas/atlas_fixture.h"

namespace tavlen::atlas {
namespace {

using records::AtlasScope;
using records::ConfirmedKind;
using testing::add_source;

using Counts = EntryCounts;

// The id must be in the scope, since value() throws when the lookup finds nothing.
Counts counts_of(const AssembledScope& scope, std::string_view id) {
  return scope.counts.at(scope.positions->find(id).value());
}

AssembledScope assembled(AtlasLive& live) {
  atlas_ensure_built(live, AtlasScope::all);
  return atlas_assemble(*live.scope_cache.at(AtlasScope::all), live.answers);
}

TEST(AtlasAssemble, AnswersDecideOnlyTheLinksTheResolverLeftOpen) {
  struct Case {
    const char* name;
    std::optional<records::Confirmed> answer;
    // In order: notes, then missing, ambiguous, closed and unconfirmed links.
    Counts note;
    // Sorted ids, one per edge, so a target reached by two links stands twice.
    std::vector<std::string> edges_to;  // of the note "a"
  } cases[] = {
      {"no answer", std::nullopt, {1, 0, 0, 0, 1}, {"b"}},
      {"unavailable", records::Confirmed{ConfirmedKind::unavailable, "", ""}, {1, 0, 0, 0, 1}, {"b"}},
      {"missing", records::Confirmed{ConfirmedKind::missing, "", ""}, {1, 1, 0, 0, 0}, {"b"}},
      {"closed", records::Confirmed{ConfirmedKind::closed, "", ""}, {1, 0, 0, 1, 0}, {"b"}},
      {"ambiguous", records::Confirmed{ConfirmedKind::ambiguous, "", ""}, {1, 0, 1, 0, 0}, {"b"}},
      {"a listed note", records::Confirmed{ConfirmedKind::note, "c2", "deep/B.md"}, {1, 0, 0, 0, 0}, {"b", "b"}},
      {"a held channel", records::Confirmed{ConfirmedKind::note, "c2", "gone.md"}, {1, 0, 0, 0, 0}, {"b", "c2"}},
      {"a channel not held", records::Confirmed{ConfirmedKind::note, "elsewhere", "x.md"}, {1, 0, 0, 0, 0}, {"b"}},
  };
  for (const Case& c : cases) {
    AtlasLive live("acct");
    // B resolves to b in c2, so that edge is in every case. Nowhere is left to the answer:
    // deep/B.md is b again and gives a second edge, gone.md is not listed and gives an edge to
    // channel c2 itself, and a channel without a source gives no edge, though the link stops
    // counting as unconfirmed.
    add_source(live, "w", "c1", {{"a", "A.md", {"Nowhere", "B"}}});
    add_source(live, "w", "c2", {{"b", "deep/B.md", {}}});
    if (c.answer) {
      // An answer for the resolved link is ignored.
      atlas_record_answers(live, {{{"a", "Nowhere"}, *c.answer}, {{"a", "B"}, *c.answer}}, Clock::now());
    }
    AssembledScope scope = assembled(live);
    EXPECT_EQ(counts_of(scope, "a"), c.note) << c.name;
    std::vector<std::string> to;
    for (const auto& [from, at] : scope.edges) to.emplace_back((*scope.entries)[at].id);
    std::sort(to.begin(), to.end());
    EXPECT_EQ(to, c.edges_to) << c.name;
  }
}

TEST(AtlasAssemble, CountsRollUpToEveryAncestor) {
  AtlasLive live("acct");
  add_source(live, "w", "c", {{"one", "f/one.md", {"x"}}, {"two", "f/two.md", {"y", "z"}}, {"top", "top.md", {}}});
  atlas_ensure_built(live, AtlasScope::all);
  ScopeCache& cache = *live.scope_cache.at(AtlasScope::all);
  // Writes through the span into the built cache, so it must stand between build and assembly.
  // Link x turns ambiguous while y and z stay unconfirmed, hence the 1 and 2 in the folder's
  // counts.
  atlas_note_targets(cache, 0)[0].kind = LinkTarget::Kind::ambiguous;  // as for several candidates
  AssembledScope scope = atlas_assemble(cache, live.answers);
  EXPECT_EQ(counts_of(scope, "c/f"), (Counts{2, 0, 1, 0, 2}));
  EXPECT_EQ(counts_of(scope, "c"), (Counts{3, 0, 1, 0, 2}));
  EXPECT_EQ(counts_of(scope, "w"), (Counts{3, 0, 1, 0, 2}));
  EXPECT_EQ(counts_of(scope, "top"), (Counts{1, 0, 0, 0, 0}));
}

TEST(AtlasAssemble, ItemOrderIsDeepestFirstStable) {
  // Depth 2 stands at positions 1 and 3, which keep their order, then come depth 1 at 2 and depth
  // 0 at 0. Children thus precede their parents.
  EXPECT_EQ(atlas_item_order({0, 2, 1, 2}), (std::vector<std::size_t>{1, 3, 2, 0}));
  EXPECT_EQ(atlas_item_order({}), std::vector<std::size_t>{});
  EXPECT_EQ(atlas_item_order({5}), std::vector<std::size_t>{0});
}

ScopeEntry entry(std::string_view id, std::optional<std::string_view> parent) {
  ScopeEntry e;
  e.id = id;
  e.kind = records::AtlasNodeKind::folder;
  if (parent) e.parent = *parent;
  return e;
}

TEST(AtlasAssemble, ParentWalksFinishOnRepeatedIdsSelfParentsAndCycles) {
  struct Case {
    const char* name;
    std::vector<ScopeEntry> entries;
    // Position of each entry's parent, or kNoPosition for a root. In the cycle, a keeps its parent
    // b at 1 while b's link back is cut, so b has depth 0, a 1 and n 2.
    std::vector<std::size_t> parent_of;
    std::vector<std::size_t> depth;
  } cases[] = {
      {"chain", {entry("w", {}), entry("c", "w"), entry("f", "c")}, {kNoPosition, 0, 1}, {0, 1, 2}},
      {"unknown parent", {entry("f", "gone"), entry("n", "f")}, {kNoPosition, 0}, {0, 1}},
      {"self parent", {entry("s", "s"), entry("n", "s")}, {kNoPosition, 0}, {0, 1}},
      {"cycle", {entry("a", "b"), entry("b", "a"), entry("n", "a")}, {1, kNoPosition, 0}, {1, 0, 2}},
      // A child of a repeated id hangs under its later entry, whose parent leads back: that link goes.
      {"repeated id", {entry("d", {}), entry("k", "d"), entry("d", "k")}, {kNoPosition, 2, kNoPosition}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    EntryTree tree = atlas_entry_tree(c.entries, AtlasPositions(c.entries));
    EXPECT_EQ(tree.parent_of, c.parent_of) << c.name;
    EXPECT_EQ(tree.depth, c.depth) << c.name;
  }
}

TEST(AtlasAssemble, UnopenableNotesCountNoNoteButTheirLinks) {
  AtlasLive live("acct");
  add_source(live, "w", "c", {{"n", "f/n.md", {"nowhere"}}});
  atlas_ensure_built(live, AtlasScope::all);
  ScopeCache& cache = *live.scope_cache.at(AtlasScope::all);
  // The entries run w, c, c/f, n, so the last one is the note. It no longer adds to the note count
  // of any ancestor, but its unconfirmed link still does.
  cache.entries.back().can_open = false;
  AssembledScope scope = atlas_assemble(cache, live.answers);
  EXPECT_EQ(counts_of(scope, "n"), (Counts{0, 0, 0, 0, 1}));
  EXPECT_EQ(counts_of(scope, "w"), (Counts{0, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace tavlen::atlas
