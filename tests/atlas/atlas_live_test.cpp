// The atlas's state between commands: sources and what their changes drop, answers and their
// age, the unconfirmed links, and note link changes applied in place.
#include "atlas/atlas_live.h"

#include <gtest/gtest.h>

#include "atlas/atlas_answers.h"
#include "atlas/atlas_assemble.h"
#include "atlas/atlas_build.h"
#include "atlas/atlas_fixture.h"
#include "atlas/atlas_note_links.h"
#include "atlas/atlas_reads.h"

namespace tavlen::atlas {
namespace {

using records::AtlasScope;
using records::ConfirmedKind;
using testing::add_source;

const records::Confirmed kMissing{ConfirmedKind::missing, "", ""};

// The result is compared as a vector, so the expected lists must name the scopes in the order in
// which scope_cache iterates.
std::vector<AtlasScope> built_scopes(const AtlasLive& live) {
  std::vector<AtlasScope> scopes;
  for (const auto& [scope, cache] : live.scope_cache) scopes.push_back(scope);
  return scopes;
}

TEST(AtlasLive, SourceChangesDropWhatTheyConcern) {
  records::AtlasContext context;
  context.workspaces.resize(2);
  // The workspace job keeps its default kind, which puts it in the work scope. A change to one of
  // its channels thus concerns `all` and `work` but not `personal`.
  context.workspaces[0].id = "job";
  context.workspaces[1].id = "home";
  context.workspaces[1].kind = records::WorkspaceKind::personal;
  struct Case {
    const char* name;
    std::function<void(AtlasLive&)> change;
    // The scopes still built after the change.
    std::vector<AtlasScope> left;
    // Whether live.answers still has an item for channel c. Storing the same listing again drops
    // scopes but keeps the answers, while a changed listing or a removed channel takes them along.
    bool answers_kept;
  } cases[] = {
      {"another account's listing", [](AtlasLive& l) {
         auto other = testing::listing("job", "c", {});
         // The account differs from the one the AtlasLive was made for, so the insert must leave
         // all three scopes and the answers alone.
         other.account_id = "someone";
         testing::insert_source(l, other);
       }, {AtlasScope::all, AtlasScope::work, AtlasScope::personal}, true},
      {"a new channel", [](AtlasLive& l) { add_source(l, "job", "new", {}); },
       {AtlasScope::personal}, true},
      {"the same listing again", [](AtlasLive& l) { add_source(l, "job", "c", {{"n", "n.md", {"x"}}}); },
       {AtlasScope::personal}, true},
      {"a changed title", [](AtlasLive& l) {
         auto changed = testing::listing("job", "c", {{"n", "n.md", {}}});
         changed.notes[0].title = "T";
         // No link rows are passed here, so n loses its target x as well as gaining a title.
         testing::insert_source(l, changed);
       }, {AtlasScope::personal}, false},
      {"a removed channel", [](AtlasLive& l) { atlas_source_remove(l, "c"); }, {AtlasScope::personal}, false},
  };
  for (const Case& c : cases) {
    AtlasLive live("acct");
    add_source(live, "job", "c", {{"n", "n.md", {"x"}}});
    atlas_replace_context(live, context);
    // The source has to be stored first, because an answer is filed under the channel that lists
    // its note.
    atlas_record_answers(live, {{{"n", "x"}, kMissing}}, Clock::now());
    for (AtlasScope s : {AtlasScope::all, AtlasScope::work, AtlasScope::personal}) atlas_ensure_built(live, s);
    c.change(live);
    EXPECT_EQ(built_scopes(live), c.left) << c.name;
    EXPECT_EQ(live.answers.contains("c"), c.answers_kept) << c.name;
  }
}

TEST(AtlasLive, InsertKeepsOnlyListedNotesTargetsInOrder) {
  AtlasLive live("acct");
  // The id n is listed twice, and both positions get all of its targets in row order. The rows of
  // ghost belong to no listed note and are dropped.
  testing::insert_source(live,
                         testing::listing("w", "c", {{"n", "n.md", {}}, {"quiet", "q.md", {}}, {"n", "twin.md", {}}}),
                         testing::link_rows({{"ghost", "x"}, {"n", "second"}, {"ghost", "y"}, {"n", "first"}}));
  const AtlasSource& source = live.sources.at("c");
  EXPECT_EQ(testing::source_targets(source, 0), (std::vector<std::string>{"second", "first"}));
  EXPECT_TRUE(testing::source_targets(source, 1).empty());
  EXPECT_EQ(testing::source_targets(source, 2), (std::vector<std::string>{"second", "first"}));  // same id
  // A position past the last listed note gives an empty run.
  EXPECT_TRUE(testing::source_targets(source, 3).empty());
}

TEST(AtlasLive, ManyChangesKeepEveryNotesTargets) {
  AtlasLive live("acct");
  add_source(live, "w", "c", {{"a", "a.md", {"first"}}, {"b", "b.md", {"kept", "also kept"}}});
  atlas_ensure_built(live, AtlasScope::all);
  // Enough replaced targets that the source and the built scope write their texts anew more than
  // once.
  // One to three targets by turns, so the note's links also move to a larger place.
  for (int i = 0; i < 5000; ++i) {
    std::vector<std::string> targets{"target number " + std::to_string(i), "b", "c"};
    // Leaves one, two or three targets. The last round has i = 4999, and 4999 % 3 is 1, so two
    // remain: the numbered text and b.
    targets.resize(static_cast<std::size_t>(i % 3) + 1);
    atlas_note_links_changed(live, "c", {{"a", targets}});
  }
  const AtlasSource& source = live.sources.at("c");
  EXPECT_EQ(testing::source_targets(source, 0), (std::vector<std::string>{"target number 4999", "b"}));
  // Note b is never named in a change, so its targets must survive each rewriting of the texts
  // around them.
  EXPECT_EQ(testing::source_targets(source, 1), (std::vector<std::string>{"kept", "also kept"}));
  const ScopeCache& cache = *live.scope_cache.at(AtlasScope::all);
  EXPECT_EQ(testing::note_targets(cache, "a"), (std::vector<LinkTarget>{{"target number 4999", LinkTarget::Kind::unconfirmed, ""},
                                                              {"b", LinkTarget::Kind::resolved, "b"}}));
  EXPECT_EQ(testing::note_targets(cache, "b"), (std::vector<LinkTarget>{{"kept", LinkTarget::Kind::unconfirmed, ""},
                                                              {"also kept", LinkTarget::Kind::unconfirmed, ""}}));
  // Each of the 5000 rounds brings a new text, so a store that never let go of replaced ones would
  // reach at least 5000.
  EXPECT_LT(cache.link_texts.size(), 5000u);
}

TEST(AtlasLive, AnswersAreFiledByTheNotesChannelAndExpireAt900Seconds) {
  AtlasLive live("acct");
  add_source(live, "w", "a", {{"shared", "s.md", {}}});
  add_source(live, "w", "b", {{"shared", "s.md", {}}});
  const Clock::time_point t0 = Clock::now();
  // Both channels list the note shared, no channel lists nobody, and the last answer repeats the
  // first one's pair. What remains is a single answer, under b.
  atlas_record_answers(live, {{{"shared", "x"}, kMissing}, {{"nobody", "x"}, kMissing},
                              {{"shared", "x"}, records::Confirmed{ConfirmedKind::closed, "", ""}}}, t0);
  ASSERT_EQ(live.answers.size(), 1u);
  ASSERT_EQ(live.answers.at("b").size(), 1u);  // the channel that sorts last, the later answer
  EXPECT_EQ(live.answers.at("b").begin()->second.confirmed.kind, ConfirmedKind::closed);

  atlas_ensure_built(live, AtlasScope::all);
  live.scope_cache.at(AtlasScope::all)->assembled.emplace();
  // A tenth of a second before the limit nothing expires, so the assembled result must stay too.
  atlas_prune_answers(live, t0 + std::chrono::milliseconds(899'900));
  EXPECT_EQ(live.answers.at("b").size(), 1u);
  EXPECT_TRUE(live.scope_cache.at(AtlasScope::all)->assembled);
  atlas_prune_answers(live, t0 - std::chrono::seconds(5000));  // a stamp after the prune's time stays
  EXPECT_EQ(live.answers.at("b").size(), 1u);
  // The limit itself counts as expired. The item of channel b remains, but empty, and the
  // assembled result goes because it was made with the dropped answer.
  atlas_prune_answers(live, t0 + std::chrono::seconds(900));
  EXPECT_TRUE(live.answers.at("b").empty());
  EXPECT_FALSE(live.scope_cache.at(AtlasScope::all)->assembled);
}

TEST(AtlasLive, UnconfirmedPairsComeOnceInLinkOrderUpToTheLimit) {
  AtlasLive live("acct");
  // Of a's five targets, y has an answer, the second x is a repeat and b resolves to a note. X
  // differs from x by case alone and counts as a pair of its own.
  add_source(live, "w", "c", {{"a", "a.md", {"x", "y", "x", "X", "b"}}, {"b", "b.md", {"z"}}});
  atlas_record_answers(live, {{{"a", "y"}, kMissing}}, Clock::now());
  auto pairs = [&](std::size_t limit) {
    std::vector<std::string> out;
    // The scope is not built beforehand, so this call has to build it when needed.
    for (const auto& p : atlas_unconfirmed_pairs(live, AtlasScope::all, limit, Clock::now())) out.push_back(p.from + ">" + p.target);
    return out;
  };
  EXPECT_EQ(pairs(500), (std::vector<std::string>{"a>x", "a>X", "b>z"}));
  // The limit counts the pairs returned, not the links looked at: the answered y between x and X
  // uses up none of it.
  EXPECT_EQ(pairs(2), (std::vector<std::string>{"a>x", "a>X"}));
  EXPECT_TRUE(pairs(0).empty());
}

TEST(AtlasLive, ChangedNoteLinksAreResolvedInPlace) {
  AtlasLive live("acct");
  add_source(live, "w", "c", {{"a", "a.md", {"nowhere"}}, {"b", "b.md", {}}});
  atlas_ensure_built(live, AtlasScope::all);
  ScopeCache* cache = live.scope_cache.at(AtlasScope::all).get();
  // Called only for its side effect of leaving an assembled result in the cache, which the change
  // below must discard.
  atlas_view_for_scope(live, AtlasScope::all, std::nullopt, Clock::now());
  ASSERT_TRUE(cache->assembled);

  // The id unlisted is not in the channel's listing, so its links are passed over.
  atlas_note_links_changed(live, "c", {{"a", {"b", "nowhere"}}, {"unlisted", {"b"}}});
  ASSERT_EQ(live.scope_cache.at(AtlasScope::all).get(), cache);  // not rebuilt
  EXPECT_FALSE(cache->assembled);
  EXPECT_EQ(testing::note_targets(*cache, "a"),
            (std::vector<LinkTarget>{{"b", LinkTarget::Kind::resolved, "b"}, {"nowhere", LinkTarget::Kind::unconfirmed, ""}}));
  // The source takes the new targets as well as the built scope. Otherwise a later rebuild from
  // the sources would bring the old links back.
  EXPECT_EQ(testing::source_targets(live.sources.at("c"), 0), (std::vector<std::string>{"b", "nowhere"}));

  // An empty list removes the note's links, whereas a note left out of the change keeps them.
  atlas_note_links_changed(live, "c", {{"a", {}}});
  EXPECT_TRUE(testing::note_targets(*cache, "a").empty());
  EXPECT_TRUE(testing::source_targets(live.sources.at("c"), 0).empty());
  // The assembled result was discarded, so this view is assembled again and has to show the note
  // without its links.
  AtlasView view = atlas_view_for_scope(live, AtlasScope::all, "c", Clock::now());
  EXPECT_EQ(view.notes.at(0).links_out.size(), 0u);
}

TEST(AtlasLive, ForgetKeepsOnlyTheSources) {
  AtlasLive live("acct");
  add_source(live, "w", "c", {{"a", "a.md", {"x"}}});
  // Even an empty context counts as set, so the later check that none is left means something.
  atlas_replace_context(live, records::AtlasContext{});
  atlas_record_answers(live, {{{"a", "x"}, kMissing}}, Clock::now());
  atlas_ensure_built(live, AtlasScope::all);
  atlas_forget_state(live);
  EXPECT_FALSE(live.context);
  EXPECT_TRUE(live.answers.empty());
  EXPECT_TRUE(live.scope_cache.empty());
  // The sources stay, and scopes can be built from them again.
  EXPECT_EQ(live.sources.size(), 1u);
}

}  // namespace
}  // namespace tavlen::atlas
