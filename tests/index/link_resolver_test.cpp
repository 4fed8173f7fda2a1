#include "index/link_resolver.h"

#include <gtest/gtest.h>

namespace tavlen::index {
namespace {

using Kind = LinkResolution::Kind;

LinkNote local(std::string id, std::string path, std::optional<std::string> title = std::nullopt,
               std::vector<std::string> former = {}) {
  LinkNote note;
  note.id = std::move(id);
  note.path = std::move(path);
  note.title = std::move(title);
  for (auto& f : former) note.former_addresses.push_back("//" + f);
  return note;
}

LinkResolution note_answer(std::string id) {
  LinkResolution r;
  r.kind = Kind::Note;
  r.id = std::move(id);
  return r;
}

LinkResolution ambiguous(std::vector<std::string> ids, bool some_closed = false) {
  LinkResolution r;
  r.kind = Kind::Ambiguous;
  r.ids = std::move(ids);
  r.some_closed = some_closed;
  return r;
}

LinkResolution kind(Kind k) {
  LinkResolution r;
  r.kind = k;
  return r;
}

std::string show(const LinkResolution& r) {
  switch (r.kind) {
    case Kind::Note: return "note " + r.id;
    case Kind::Closed: return "closed";
    case Kind::Broken: return "broken";
    case Kind::Ambiguous: {
      std::string s = "ambiguous";
      for (auto& id : r.ids) s += " " + id;
      return s + (r.some_closed ? " (some closed)" : "");
    }
  }
  return "?";
}

TEST(LinkKeys, TargetsToKeys) {
  struct Case {
    std::string target;
    std::vector<std::string> keys;
  };
  const std::string a500(500, 'a');
  const Case cases[] = {
      {"Note.md", {"note"}},
      {" note ", {"note"}},
      {"Note#Part", {"note"}},
      {"Note|Shown text", {"note"}},
      {"Note\\|Shown text", {"note"}},
      {"Folder/Note.md|Shown", {"folder", "note"}},
      {"/a//b/ ", {"a", "b"}},
      {"A.md", {"a"}},
      {".md", {}},
      {"A.md.md", {"a.md"}},
      {"Plan.MD", {"plan"}},
      {"#Part", {}},
      {"|text", {}},
      {"   ", {}},
      {a500, {a500}},
      {a500 + "a", {}},
      {"\xC3\x84pfel", {"\xC3\xA4pfel"}},                 // Äpfel -> äpfel
      {"A\xCC\x88rger", {"\xC3\xA4rger"}},                // A + combining diaeresis -> NFC ä
      {std::string(300, 'a') + "\xC3\xA9", {std::string(300, 'a') + "\xC3\xA9"}},  // bytes > 300
  };
  for (const Case& c : cases) EXPECT_EQ(link_lookup_keys(c.target), c.keys) << c.target;
}

TEST(LinkKeys, NoteKeysFromPathFormerPathsAndTitle) {
  EXPECT_EQ(path_suffix_key("Notes/Plan.md"), "plan");
  EXPECT_EQ(path_suffix_key("Plan.markdown"), "plan.markdown");
  EXPECT_EQ(path_suffix_key("a/"), "");
  EXPECT_EQ(note_lookup_keys(local("n", "notes/Plan.md", " Risk Plan ", {"old/Draft.md"})),
            (std::vector<std::string>{"plan", "draft", "risk plan"}));
  EXPECT_EQ(note_lookup_keys(local("n", "notes/Plan.md")), std::vector<std::string>{"plan"});
}

TEST(LinkResolver, OneChannelTable) {
  struct Case {
    std::vector<LinkNote> notes;
    std::string target;
    LinkResolution expected;
  };
  const std::string a500(500, 'a');
  const Case cases[] = {
      // The note whose address spells the whole path wins over a deeper one.
      {{local("root", "Note.md"), local("deep", "a/Note.md")}, "Note", note_answer("root")},
      {{local("root", "Note.md"), local("deep", "a/Note.md")}, "a/Note", note_answer("deep")},
      // Two deep notes: ambiguous in list order; a folder key picks one.
      {{local("a", "a/Note.md"), local("b", "b/note.md")}, "Note", ambiguous({"a", "b"})},
      {{local("a", "a/Note.md"), local("b", "b/note.md")}, "B/NOTE", note_answer("b")},
      {{local("a", "a/Note.md")}, "#Part", kind(Kind::Broken)},
      {{local("a", "a/Note.md")}, "|text", kind(Kind::Broken)},
      {{local("a", "a/Note.md")}, "zzz", kind(Kind::Broken)},
      {{local("a", a500 + ".md")}, a500, note_answer("a")},
      {{local("a", a500 + "a.md")}, a500 + "a", kind(Kind::Broken)},
      // Combining diaeresis in the file name, composed letter in the link.
      {{local("u", "A\xCC\x88rger.md")}, "\xC3\xA4rger", note_answer("u")},
      // Titles answer single-key targets only, and only when no file name matches.
      {{local("t", "x/abc.md", " My Plan ")}, "my plan", note_answer("t")},
      {{local("t", "x/abc.md", " My Plan ")}, "x/My Plan", kind(Kind::Broken)},
      {{local("t", "x/abc.md", "Plan"), local("f", "plan.md")}, "plan", note_answer("f")},
      // Former paths answer while no current name matches.
      {{local("moved", "new.md", std::nullopt, {"old.md"})}, "old", note_answer("moved")},
      {{local("moved", "new.md", std::nullopt, {"old.md"}), local("now", "old.md")}, "old",
       note_answer("now")},
      // A folder named x.md: its segment key is x.
      {{local("n", "x.md/n.md")}, "x.md/n", kind(Kind::Broken)},
      {{local("n", "x.md/n.md")}, "x/n", note_answer("n")},
      // Exact beats non-exact inside one tier.
      {{local("deep", "q/r/Note.md"), local("mid", "r/Note.md")}, "r/Note", note_answer("mid")},
  };
  for (const Case& c : cases) {
    LinkIndex index = build_link_index(c.notes);
    LinkResolution got = resolve_link(index, local_link_scope(), "", "", c.target);
    EXPECT_EQ(show(got), show(c.expected)) << c.target;
  }
}

LinkNote remote(std::string id, std::string ws, std::string ws_name, std::string ch,
                std::string ch_name, std::string path, bool open = true) {
  LinkNote note;
  note.id = std::move(id);
  note.workspace_id = std::move(ws);
  note.workspace_name = std::move(ws_name);
  note.channel_id = std::move(ch);
  note.channel_name = std::move(ch_name);
  note.path = std::move(path);
  note.open = open;
  return note;
}

TEST(LinkResolver, ChannelsAndWorkspaces) {
  LinkScope scope;
  scope.workspaces = {{"w1", false}, {"w2", false}};
  scope.listed_channels = {"c1", "c2", "c3", "c9"};

  // The source's own channel wins over an exact candidate in another channel.
  {
    std::vector<LinkNote> notes = {remote("other", "w1", "W", "c2", "C2", "Note.md"),
                                   remote("own", "w1", "W", "c1", "C1", "deep/Note.md")};
    LinkIndex index = build_link_index(notes);
    EXPECT_EQ(show(resolve_link(index, scope, "w1", "c1", "Note")), "note own");
  }
  // Other channels: one open and one admitted but closed -> ambiguous with some_closed; only the
  // closed one -> closed.
  {
    std::vector<LinkNote> notes = {remote("open", "w1", "W", "c2", "C2", "Note.md"),
                                   remote("shut", "w1", "W", "c3", "C3", "Note.md", false)};
    LinkIndex index = build_link_index(notes);
    EXPECT_EQ(show(resolve_link(index, scope, "w1", "c1", "Note")), "ambiguous open (some closed)");
    std::vector<LinkNote> closed_only = {notes[1]};
    LinkIndex closed_index = build_link_index(closed_only);
    EXPECT_EQ(show(resolve_link(closed_index, scope, "w1", "c1", "Note")), "closed");
    // With open_only on the source's workspace the closed candidate is refused.
    LinkScope strict = scope;
    strict.workspaces = {{"w1", true}};
    EXPECT_EQ(show(resolve_link(closed_index, strict, "w1", "c1", "Note")), "broken");
    // An excluded folder keeps a closed candidate out when the keys go through it.
    std::vector<LinkNote> foldered = {remote("shut", "w1", "W", "c3", "C3", "Private/Note.md", false)};
    LinkIndex foldered_index = build_link_index(foldered);
    LinkScope excluding = scope;
    excluding.excluded_folders = {"c3/private/"};
    EXPECT_EQ(show(resolve_link(foldered_index, scope, "w1", "c1", "Private/Note")), "closed");
    EXPECT_EQ(show(resolve_link(foldered_index, excluding, "w1", "c1", "Private/Note")), "broken");
  }
  // Another workspace: never by a single key; by channel name only for open notes.
  {
    std::vector<LinkNote> notes = {remote("far", "w2", "Far", "c9", "Channel", "Note.md")};
    LinkIndex index = build_link_index(notes);
    EXPECT_EQ(show(resolve_link(index, scope, "w1", "c1", "Note")), "broken");
    EXPECT_EQ(show(resolve_link(index, scope, "w1", "c1", "Channel/Note")), "note far");
    EXPECT_EQ(show(resolve_link(index, scope, "w1", "c1", "Far/Channel/Note")), "note far");
    notes[0].open = false;
    LinkIndex shut = build_link_index(notes);
    EXPECT_EQ(show(resolve_link(shut, scope, "w1", "c1", "Channel/Note")), "broken");
    LinkScope unlisted = scope;
    unlisted.listed_channels = {"c1"};
    notes[0].open = true;
    LinkIndex reopened = build_link_index(notes);
    EXPECT_EQ(show(resolve_link(reopened, unlisted, "w1", "c1", "Channel/Note")), "broken");
  }
  // Id lookup: the later of two notes with one id wins.
  {
    std::vector<LinkNote> notes = {local("same", "a.md"), local("same", "b.md")};
    LinkIndex index = build_link_index(notes);
    EXPECT_EQ(find_note_by_id(index, "same"), std::optional<std::size_t>(1));
    EXPECT_EQ(find_note_by_id(index, "none"), std::nullopt);
  }
}

}  // namespace
}  // namespace tavlen::index
