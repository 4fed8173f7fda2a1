/*
 * Checks how stored sources, with or without a context, become a ScopeCache: workspaces with their
 * channels, a flat list of entries, and the notes with their resolved links. A test fills an
 * AtlasLive, calls atlas_ensure_built for a scope and reads the result from scope_cache. A scope
 * that is already built is kept as it is, so sources and context have to be in place before that
 * call.
 */
#include "atlas/atlas_build.h"

#include <gtest/gtest.h>

#include "atlas/atlas_fixture.h"

namespace tavlen::atlas {
namespace {

using records::AtlasScope;
using testing::add_source;

std::vector<std::string> workspace_ids(const ScopeCache& cache) {
  std::vector<std::string> ids;
  for (const AtlasWorkspace& w : cache.workspaces) ids.push_back(w.id);
  return ids;
}

std::vector<std::string> entry_ids(const ScopeCache& cache) {
  std::vector<std::string> ids;
  for (const ScopeEntry& e : cache.entries) ids.emplace_back(e.id);
  return ids;
}

records::ContextWorkspace context_workspace(std::string id, records::WorkspaceKind kind,
                                            records::WorkspacePart part = records::WorkspacePart::member) {
  records::ContextWorkspace w;
  w.id = id;
  w.name = id + " named";
  w.kind = kind;
  w.part = part;
  return w;
}

TEST(AtlasBuild, WithoutContextOnlyAllHoldsTheSourcesWorkspaces) {
  AtlasLive live("acct");
  // The workspaces go in as w2, w1 and are expected as w1, w2, so their order must not follow the
  // order of insertion.
  add_source(live, "w2", "c3", {});
  // This guest listing goes in before c1, yet c1 has the smaller id and is no guest, so w1 ends up
  // with the part `member`.
  add_source(live, "w1", "c2", {}, /*guest=*/true);
  add_source(live, "w1", "c1", {});
  for (AtlasScope scope : {AtlasScope::all, AtlasScope::work, AtlasScope::personal}) atlas_ensure_built(live, scope);
  const ScopeCache& all = *live.scope_cache.at(AtlasScope::all);
  ASSERT_EQ(workspace_ids(all), (std::vector<std::string>{"w1", "w2"}));
  // Named and parted by the source with the smallest channel id.
  EXPECT_EQ(all.workspaces[0].part, records::WorkspacePart::member);
  EXPECT_EQ(all.workspaces[0].channels.size(), 2u);
  EXPECT_EQ(all.workspaces[0].kind, records::WorkspaceKind::work);
  // The kind `work` that w1 gets by default does not place it in the work scope: without a context
  // both narrower scopes stay empty.
  EXPECT_TRUE(live.scope_cache.at(AtlasScope::work)->workspaces.empty());
  EXPECT_TRUE(live.scope_cache.at(AtlasScope::personal)->entries.empty());
}

TEST(AtlasBuild, ContextDecidesWorkspacesAndTheirExtraChannels) {
  AtlasLive live("acct");
  add_source(live, "home", "mine", {});
  add_source(live, "job", "gathered", {});
  add_source(live, "stray", "lost", {});
  records::AtlasContext context;
  context.workspaces = {context_workspace("job", records::WorkspaceKind::work),
                        context_workspace("home", records::WorkspaceKind::personal),
                        context_workspace("visit", records::WorkspaceKind::work, records::WorkspacePart::guest)};
  // The channel gathered also has a source, so its by-request mention must not list it a second
  // time or mark it as by request.
  context.workspaces[0].by_request = {{"gathered", "x"}, {"ask", "Ask"}};
  // The workspace visit is a guest one, and its by-request channel is left out.
  context.workspaces[2].by_request = {{"never", "Never"}};
  // Of these mentions only the two of away survive, and both are kept. The one of gathered yields
  // to its source, and nowhere is not a workspace of the context, so ghost appears in no scope.
  context.not_here = {{"job", "away", "Away"}, {"job", "gathered", "dup"}, {"job", "away", "Away"},
                      {"nowhere", "ghost", "Ghost"}};
  atlas_replace_context(live, context);

  struct Case {
    AtlasScope scope;
    // The context's workspaces come first, in its own order. The workspace stray is known from a
    // source alone, so it follows them in `all` and is missing from the other two scopes.
    std::vector<std::string> workspaces;
  } cases[] = {
      {AtlasScope::all, {"job", "home", "visit", "stray"}},
      {AtlasScope::work, {"job", "visit"}},
      {AtlasScope::personal, {"home"}},
  };
  for (const Case& c : cases) {
    atlas_ensure_built(live, c.scope);
    EXPECT_EQ(workspace_ids(*live.scope_cache.at(c.scope)), c.workspaces);
  }
  const AtlasWorkspace& job = live.scope_cache.at(AtlasScope::work)->workspaces[0];
  // Id, by_request and here, in that order.
  std::vector<std::tuple<std::string, bool, bool>> channels;
  for (const AtlasChannel& ch : job.channels) channels.emplace_back(ch.id, ch.by_request, ch.here);
  // Gathered first (once, as gathered), each not-here mention, then by-request.
  EXPECT_EQ(channels, (std::vector<std::tuple<std::string, bool, bool>>{
                          {"gathered", false, true}, {"away", false, false}, {"away", false, false},
                          {"ask", true, true}}));
  EXPECT_TRUE(live.scope_cache.at(AtlasScope::work)->workspaces[1].channels.empty());  // guest
}

TEST(AtlasBuild, BuiltScopeStaysUntilItsInputsDrop) {
  AtlasLive live("acct");
  add_source(live, "w", "c", {{"n1", "a.md", {}}});
  atlas_ensure_built(live, AtlasScope::all);
  const ScopeCache* first = live.scope_cache.at(AtlasScope::all).get();
  // Emptying the map directly goes round atlas_source_remove, so nothing drops the built scope.
  // The same address afterwards shows that the second call did not build anew.
  live.sources.clear();
  atlas_ensure_built(live, AtlasScope::all);
  EXPECT_EQ(live.scope_cache.at(AtlasScope::all).get(), first);
  // The workspace, the channel and the note.
  EXPECT_EQ(first->entries.size(), 3u);
}

TEST(AtlasBuild, Titles) {
  struct Case {
    std::optional<std::string> title;
    const char* path;
    const char* shown;
  } cases[] = {
      {"  ", "a/b/Plan.md", "Plan"},      {std::nullopt, "Notes.MD", "Notes.MD"},
      {" Plan ", "x.md", " Plan "},       {std::nullopt, "dir/.md", ""},
      {std::nullopt, "no-slash", "no-slash"}, {"\u3000", "a.md", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(atlas_note_title(workspaces::ListedNote{"id", c.path, c.title, {}}), c.shown) << c.path;
  }
}

TEST(AtlasBuild, FolderTreeMakesEachFolderOnceOutermostFirst) {
  AtlasLive live("acct");
  add_source(live, "w", "c", {{"x", "a/b/x.md", {}}, {"y", "a/y.md", {}}, {"z", "a//z.md", {}}, {"t", "top.md", {}}});
  atlas_ensure_built(live, AtlasScope::all);
  const ScopeCache& cache = *live.scope_cache.at(AtlasScope::all);
  // A folder's id is the channel id, a slash and the folder path. The first note makes c/a and
  // c/a/b, the second reuses c/a, and the double slash in a//z.md makes a folder with an empty
  // name, c/a/, under its own id.
  EXPECT_EQ(entry_ids(cache), (std::vector<std::string>{"w", "c", "c/a", "c/a/b", "x", "y", "c/a/", "z", "t"}));
  auto parent = [&](std::size_t i) { return cache.entries[i].parent.value_or("-"); };
  EXPECT_EQ(parent(0), "-");
  EXPECT_EQ(parent(2), "c");
  EXPECT_EQ(parent(4), "c/a/b");
  EXPECT_EQ(parent(5), "c/a");
  EXPECT_EQ(cache.entries[6].name, "");
  EXPECT_EQ(parent(8), "c");
  EXPECT_EQ(cache.entries[3].path, "a/b");
  EXPECT_EQ(cache.entries[3].name, "b");
  EXPECT_EQ(cache.top.listed_channels, std::vector<std::string>{"c"});
}

TEST(AtlasBuild, AliasesPairEveryNameWithEveryPathButThePresentPair) {
  AtlasLive live("acct");
  auto l = testing::listing("w", "c", {{"n", "new.md", {}}});
  l.former_names = {"Old"};
  l.notes[0].former_paths = {"old.md"};
  testing::insert_source(live, l);
  atlas_ensure_built(live, AtlasScope::all);
  // Two channel names times two paths make four addresses. The present one, w name/c name/new.md,
  // is left out, which leaves three.
  EXPECT_EQ(live.scope_cache.at(AtlasScope::all)->notes.at(0).former_addresses,
            (std::vector<std::string>{"w name/c name/old.md", "w name/Old/new.md", "w name/Old/old.md"}));
}

TEST(AtlasBuild, EveryTargetIsResolvedOnce) {
  AtlasLive live("acct");
  add_source(live, "w", "c1", {{"a", "Alpha.md", {"Beta", "Twin", "Nowhere"}}, {"t1", "Twin.md", {}}});
  add_source(live, "w", "c2", {{"b", "Beta.md", {}}, {"t2", "x/Twin.md", {}}, {"quiet", "q.md", {}}});
  atlas_ensure_built(live, AtlasScope::all);
  const ScopeCache& cache = *live.scope_cache.at(AtlasScope::all);
  // One item per note, not per link: a, t1, b, t2 and quiet make five, although only a has links.
  ASSERT_EQ(cache.links.size(), 5u);
  const std::vector<LinkTarget> targets = testing::note_targets(cache, "a");
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0], (LinkTarget{"Beta", LinkTarget::Kind::resolved, "b"}));
  // The same channel's Twin wins over the other channel's.
  EXPECT_EQ(targets[1], (LinkTarget{"Twin", LinkTarget::Kind::resolved, "t1"}));
  EXPECT_EQ(targets[2].kind, LinkTarget::Kind::unconfirmed);
  // A note without links still has its place and yields an empty span.
  EXPECT_TRUE(testing::note_targets(cache, "quiet").empty());
}

// Enough notes that the links are resolved in several pieces: each note keeps its own links.
TEST(AtlasBuild, ALargeScopeResolvesEveryNoteInPlace) {
  constexpr std::size_t kCount = 20'000;
  std::vector<testing::NoteSpec> notes;
  for (std::size_t i = 0; i < kCount; ++i) {
    // The links form a ring: each note points to the next one, and the last, 19,999, points back
    // to n0. A note that got its neighbour's links would therefore show a wrong target.
    const std::string next = std::to_string((i + 1) % kCount);
    notes.push_back({"n" + std::to_string(i), "f" + std::to_string(i % 9) + "/N" + std::to_string(i) + ".md",
                     {"n" + next, "nowhere"}});
  }
  AtlasLive live("acct");
  add_source(live, "w", "c", notes);
  atlas_ensure_built(live, AtlasScope::all);
  const ScopeCache& cache = *live.scope_cache.at(AtlasScope::all);
  ASSERT_EQ(cache.links.size(), kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    const std::string next = std::to_string((i + 1) % kCount);
    // One position i has to serve the notes, the index and the links alike. The checks are ASSERTs
    // so that a shift ends the test at the first wrong note instead of reporting thousands.
    ASSERT_EQ(cache.notes[i].id, "n" + std::to_string(i));
    ASSERT_EQ(index::find_note_by_id(cache.index, cache.notes[i].id), i);
    const std::span<const LinkTarget> links = atlas_note_targets(cache, i);
    ASSERT_EQ(std::vector<LinkTarget>(links.begin(), links.end()),
              (std::vector<LinkTarget>{{"n" + next, LinkTarget::Kind::resolved, "n" + next},
                                       {"nowhere", LinkTarget::Kind::unconfirmed, ""}}))
        << i;
  }
}

}  // namespace
}  // namespace tavlen::atlas
