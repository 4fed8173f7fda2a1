// The note queries on a real channel database: notes written to disk and indexed through
// `index_notes`, then read through the bodies and the shipped commands.
#include "index/note_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <ranges>

#include "index/batch.h"
#include "index/reresolve.h"
#include "json/record.h"
#include "support/command_call.h"
#include "support/index_fixture.h"
#include "support/index_services.h"
#include "support/registered_channel.h"
#include "vaults/vault_state.h"

namespace tavlen::index {
namespace {

using Lines = std::vector<std::string>;

// Each test indexes a few notes on disk, often edits the rows afterwards by SQL to reach states
// such as NULL titles or former paths, and then compares what the queries return, mostly as exact
// JSON text. Note ids are looked up in the database after indexing, since the expected text cannot
// name them beforehand. One group checks stored links and keyed lookups against a second way of
// getting the same answer. The last fixture goes through the commands instead, with a foreground
// and a background channel registered in one app, so that the choice of channel is tested too.
class NoteQueries : public testing::ChannelTest {
 protected:
  // The path goes into the SQL text as it stands, so it must hold no single quote.
  std::string id_of(const std::string& path) {
    return testing::value(c(), "SELECT id FROM notes WHERE path = '" + path + "'");
  }
  // A failed lookup is recorded as a test failure and gives "", which equals no JSON answer, so
  // the caller's comparison fails as well. The check is an EXPECT because ASSERT cannot be used in
  // a function that returns a value.
  std::string resolved(std::string_view name) {
    auto answer = resolve_wikilink_name(c(), name);
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    return answer ? json::write_text(*answer) : "";
  }
  // Nothing is escaped here: use it only for paths that JSON writes unchanged. The order of the
  // keys matters, since answers are compared as text.
  std::string hit(const std::string& path) {
    return "{\"id\":\"" + id_of(path) + "\",\"path\":\"" + path + "\"}";
  }
  // One note of the titles answer, `title` as written in the JSON text.
  std::string title_entry(const std::string& path, const std::string& title) {
    return "{\"id\":\"" + id_of(path) + "\",\"path\":\"" + path + "\",\"title\":\"" + title + "\"}";
  }
};

// In byte order "Zebra" (Z is 0x5A) comes before "apple" (a is 0x61); a sort that ignored case
// would swap them.
TEST_F(NoteQueries, TitlesSortByteWiseWithNullTitlesFirst) {
  auto empty = read_note_titles_json(c());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, "[]");
  index({{"z.md", "# Zebra\n"}, {"a.md", "# apple\n"}, {"n.md", "# Middle\n"}});
  // The NULL title is written as an empty string, and its note stays in the list.
  exec("UPDATE notes SET title = NULL WHERE path = 'n.md'");
  auto titles = read_note_titles_json(c());
  ASSERT_TRUE(titles) << titles.error();
  EXPECT_EQ(*titles, "[" + title_entry("n.md", "") + "," + title_entry("z.md", "Zebra") + "," +
                         title_entry("a.md", "apple") + "]");
}

// The answer is written while the rows are read, escapes and all.
TEST_F(NoteQueries, TitlesAnswerEscapesWhatItWrites) {
  // The expected order again follows the first byte of each title: S is 0x53, a is 0x61, and the
  // accented capital starts with 0xC3.
  index({{"q.md", "# Say \"hi\" \\ there\n"}, {"tab.md", "# Tab\n"}, {"\xc3\xa9t\xc3\xa9.md", "# \xc3\x89t\xc3\xa9\n"}});
  exec("UPDATE notes SET title = 'a' || char(9) || 'b' || char(1) WHERE path = 'tab.md'");
  auto written = read_note_titles_json(c());
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, "[" + title_entry("q.md", R"(Say \"hi\" \\ there)") + "," +
                          title_entry("tab.md", R"(a\tb\u0001)") + "," +
                          title_entry("\xc3\xa9t\xc3\xa9.md", "\xc3\x89t\xc3\xa9") + "]");
}

// The columns, read back as the page reads them, give the list's notes in the list's order.
TEST_F(NoteQueries, TitleColumnsHoldTheSameNotesAsTheList) {
  auto empty = read_note_title_columns_json(c());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, R"({"folders":[],"folder":[],"names":[],"ids":[],"titles":[]})");
  // The notes cover both forms of a title in the columns: equal to the file name without its
  // extension, or different from it. "Note 2.md" has no heading and still counts among the titles
  // that match their name.
  index({{"Area/Topic/Note 1.md", "# Note 1\n"},
         {"Area/Topic/Note 2.md", "no heading\n"},
         {"Area/Other.md", "# Not the name\n"},
         {"top.md", "# top\n"},
         {"dots.v2.md", "# dots.v2\n"},
         {"dots.v3.md", "# dots\n"},
         {"Area/Null.md", "# Null\n"},
         {"Q/say \"hi\".md", "# say \"hi\"\n"}});
  // The heading matched the file name, so without this update the note would be a sixth one named
  // by its file; a NULL title has to come back as empty text instead.
  exec("UPDATE notes SET title = NULL WHERE path = 'Area/Null.md'");
  auto list = read_note_titles_json(c());
  auto columns = read_note_title_columns_json(c());
  ASSERT_TRUE(list && columns);
  auto listed = json::parse(*list);
  auto read = json::parse(*columns);
  ASSERT_TRUE(listed && read);
  const auto* folders = read->find("folders")->as_array();
  const auto* folder = read->find("folder")->as_array();
  const auto* names = read->find("names")->as_array();
  const auto* ids = read->find("ids")->as_array();
  const auto* titles = read->find("titles")->as_array();
  EXPECT_EQ(folders->size(), 4u);  // "Area/Topic", "Area", "" and "Q", each once
  Lines expected, decoded;
  for (const auto& note : *listed->as_array()) {
    expected.push_back(std::string(*note.find("id")->as_string()) + " " +
                       std::string(*note.find("path")->as_string()) + " " +
                       std::string(*note.find("title")->as_string()));
  }
  // The sizes must agree before the loop, which uses one index for all the per-note columns.
  ASSERT_EQ(ids->size(), expected.size());
  int named = 0;
  for (std::size_t i = 0; i < ids->size(); ++i) {
    // `folder` holds a position in `folders` for each note, so "Area/Topic/Note 1.md" is read back
    // from the folder "Area/Topic" and the name "Note 1.md".
    const std::string in(*(*folders)[*(*folder)[i].as_u64()].as_string());
    const std::string name(*(*names)[i].as_string());
    std::string title;
    // An integer in place of a title means that the title is the name up to its last dot:
    // "dots.v2.md" gives "dots.v2". For "dots.v3.md" that rule would give "dots.v3", so its title
    // "dots" has to be stored as text.
    if ((*titles)[i].is_integer()) {
      ++named;
      title = name.substr(0, name.rfind('.'));
    } else {
      title = *(*titles)[i].as_string();
    }
    // A note at the top has the folder "", and joining it with a slash would give "/top.md".
    decoded.push_back(std::string(*(*ids)[i].as_string()) + " " + (in.empty() ? "" : in + "/") + name + " " + title);
  }
  EXPECT_EQ(decoded, expected);
  EXPECT_EQ(named, 5);  // all but "Not the name", "dots" and the NULL title
}

TEST_F(NoteQueries, MetaMatchesThePathExactlyAndReadsNullColumns) {
  index({{"Dir/Note.md", "---\nstatus: open\n---\n# Note\n#beta #alpha\n"}, {"bare.md", "plain"}});
  // Another case, a backslash, a missing extension and an unknown path all count as no such note:
  // the read succeeds with an empty result, which is not the same as a failure.
  for (const char* other : {"dir/note.md", "Dir\\Note.md", "Dir/Note", "missing.md"}) {
    auto meta = read_note_meta(c(), other);
    ASSERT_TRUE(meta) << meta.error();
    EXPECT_FALSE(*meta) << other;
    EXPECT_EQ(note_meta_json(*meta), "null");
  }
  auto meta = read_note_meta(c(), "Dir/Note.md");
  ASSERT_TRUE(meta && *meta);
  // The note writes #beta first; the tags come back sorted by name.
  EXPECT_EQ((*meta)->tags, (Lines{"alpha", "beta"}));
  EXPECT_EQ((*meta)->title, "Note");
  EXPECT_EQ((*meta)->sha256.size(), 64u);
  EXPECT_TRUE((*meta)->frontmatter);

  // Three of the columns have a reading for NULL: title and sha256 become empty strings, and
  // frontmatter stays null.
  exec("UPDATE notes SET title = NULL, sha256 = NULL, frontmatter = NULL, mtime = 7 "
       "WHERE path = 'bare.md'");
  auto bare = read_note_meta(c(), "bare.md");
  ASSERT_TRUE(bare && *bare);
  EXPECT_EQ(note_meta_json(*bare), "{\"id\":\"" + id_of("bare.md") +
                                       R"(","path":"bare.md","title":"","mtime":7,"sha256":"",)"
                                       R"("frontmatter":null,"tags":[]})");

  // mtime has no such fallback. NULL or text in it fails the read itself, where an unknown path
  // would give a successful empty result.
  exec("UPDATE notes SET mtime = NULL WHERE path = 'bare.md'");
  EXPECT_FALSE(read_note_meta(c(), "bare.md"));
  exec("UPDATE notes SET mtime = 'soon' WHERE path = 'bare.md'");
  EXPECT_FALSE(read_note_meta(c(), "bare.md"));
}

TEST_F(NoteQueries, BacklinksListEveryResolvedLinkRowByTitle) {
  // Five rows are expected for target.md: one from Alpha, three from Beta, whose links are not
  // merged, and one from the note's link to itself. "Target" and "target" both reach target.md,
  // and [[dup]] fits two notes.
  index({{"target.md", "# Target\nsee [[target|myself]]\n"},
         {"b.md", "# Beta\n[[Target|one]] [[Target|two]] [[Target]]\n"},
         {"a.md", "# Alpha\n[[Target]]\n"},
         {"x/dup.md", "# x"},
         {"y/dup.md", "# y"},
         {"c.md", "# Gamma\n[[dup]]\n"}});
  auto links = read_backlinks(c(), id_of("target.md"));
  ASSERT_TRUE(links) << links.error();
  Lines seen;
  for (const BacklinkRow& link : *links) seen.push_back(link.title + ":" + link.link_text);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "Alpha:Target");
  // All three Beta rows share a title, so only their place between Alpha and Target is checked,
  // not their order among themselves.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(seen[i].rfind("Beta:", 0), 0u) << seen[i];
  EXPECT_EQ(seen[4], "Target:target|myself");
  // An ambiguous link reaches neither candidate; an unknown id has no backlinks.
  for (const std::string& id : {id_of("x/dup.md"), id_of("y/dup.md"), std::string("no-such-id")}) {
    auto none = read_backlinks(c(), id);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty()) << id;
  }
  EXPECT_EQ(backlinks_json({{"i", "p", "t", "l"}}),
            R"([{"id":"i","path":"p","title":"t","linkText":"l"}])");
}

TEST_F(NoteQueries, TagCountsAreCappedAndKeepTagsNoNoteCarries) {
  index({{"a.md", "#common #solo #gone"}, {"b.md", "#common #beta"}, {"c.md", "#common #beta"}});
  // Indexing a.md again without #gone removes its use of the tag but not the tag's row, which is
  // then listed with count 0.
  index({{"a.md", "#common #solo"}});
  auto tags = read_tag_counts(c(), kTagListLimit);
  ASSERT_TRUE(tags) << tags.error();
  EXPECT_EQ(tag_counts_json(*tags),
            R"([{"name":"common","count":3},{"name":"beta","count":2},)"
            R"({"name":"solo","count":1},{"name":"gone","count":0}])");

  std::string many = "INSERT INTO tags (name) VALUES ";
  // The numbers run from 1000 to 1599, all of four digits, so that the order by name is also the
  // order by number.
  for (int i = 0; i < 600; ++i) many += (i ? ",('t" : "('t") + std::to_string(1000 + i) + "')";
  exec(many);
  // One use lifts the last of the new names above all the unused ones, which shows that the cap is
  // applied after sorting by count.
  exec("INSERT INTO note_tags (note_id, tag_id) SELECT '" + id_of("b.md") +
       "', id FROM tags WHERE name = 't1599'");
  tags = read_tag_counts(c(), kTagListLimit);
  ASSERT_TRUE(tags);
  ASSERT_EQ(tags->size(), 500u);
  EXPECT_EQ((*tags)[2].name, "solo");  // used once, like t1599, and first by name
  EXPECT_EQ((*tags)[3].name, "t1599");
  EXPECT_EQ((*tags)[4].name, "gone");  // count 0, first by name among the unused
  EXPECT_EQ((*tags)[5].name, "t1000");
  // Of 604 tags 500 are kept. Position 5 holds t1000, so the last position, 499, holds t1000 +
  // 494.
  EXPECT_EQ(tags->back().name, "t1494");
}

TEST_F(NoteQueries, WikilinkNamesResolveLikeStoredLinks) {
  index({{"A/Plan.md", "# a"}, {"B/Plan.md", "# b"}, {"Goals.md", "# Goals"}});
  // Candidates come in the order the notes are read.
  auto in_read_order = read_link_notes(c());
  ASSERT_TRUE(in_read_order);
  // The expected text is built from the order in which `read_link_notes` gives the notes, so the
  // test does not assume which Plan comes first.
  std::string expected_both = "{\"kind\":\"ambiguous\",\"value\":[";
  bool first = true;
  for (const LinkNote& note : *in_read_order) {
    if (note.path.find("Plan") == std::string::npos) continue;
    expected_both += (first ? "" : ",") + hit(note.path);
    first = false;
  }
  expected_both += "]}";
  EXPECT_EQ(resolved("Plan"), expected_both);
  EXPECT_EQ(resolved("A/Plan"), "{\"kind\":\"note\",\"value\":" + hit("A/Plan.md") + "}");
  EXPECT_EQ(resolved("Goals"), "{\"kind\":\"note\",\"value\":" + hit("Goals.md") + "}");
  const std::string broken = R"({"kind":"broken"})";
  // These leave nothing to look up once blanks, alias and heading are gone, or name no note.
  // "C/Plan" shows that a wrong folder does not fall back to the notes called Plan elsewhere.
  for (const char* name : {"", "   ", "|alias", "#heading", "Nowhere", "C/Plan"}) {
    EXPECT_EQ(resolved(name), broken) << name;
  }

  // A/Plan.md and B/Plan.md are still indexed, yet the bare name is no longer ambiguous: the note
  // at the root wins.
  index({{"Plan.md", "# root"}});
  const std::string root = "{\"kind\":\"note\",\"value\":" + hit("Plan.md") + "}";
  for (const char* name : {"Plan", "plan", "PLAN.md", "Plan|see the plan", "Plan#Goals"}) {
    EXPECT_EQ(resolved(name), root) << name;
  }
  // Names are bounded at 500 characters: one more costs no lookup at all.
  EXPECT_EQ(resolved(std::string(495, ' ') + "Goals"),
            "{\"kind\":\"note\",\"value\":" + hit("Goals.md") + "}");
  // 495 blanks and the five letters of "Goals" make 500 and still resolve; this one makes 501. The
  // blanks count towards the bound, since a name trimmed first would be short enough in both
  // cases.
  EXPECT_EQ(resolved(std::string(496, ' ') + "Goals"), broken);
}

TEST_F(NoteQueries, WikilinkNamesReachNotesByTheirFormerFileName) {
  index({{"Renamed.md", "# Renamed"}});
  // The former path exists only as this row. The lookup ignores its case and answers with the
  // note's present path.
  exec("INSERT INTO note_former_paths (note_id, rel_path) VALUES ('" + id_of("Renamed.md") +
       "', 'Old Name.md')");
  EXPECT_EQ(resolved("old name"), "{\"kind\":\"note\",\"value\":" + hit("Renamed.md") + "}");
}

// A row the readers cannot take fails the whole answer with the database layer's text.
TEST_F(NoteQueries, UnreadableRowsFailTheWholeAnswer) {
  index({{"a.md", "# A\n#t [[b]]"}, {"b.md", "# B\n"}});
  const std::string a = id_of("a.md"), b = id_of("b.md");
  // The name "b" has nothing to do with this row, but its NULL id still fails the lookup, as it
  // fails the title list.
  exec("INSERT INTO notes (id, path, title, mtime) VALUES (NULL, 'null-id.md', 'Z', 1)");
  auto written = read_note_titles_json(c());
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().empty());
  EXPECT_FALSE(resolve_wikilink_name(c(), "b"));
  // The bad row goes before the next one is made, so that each failure below has a single cause.
  exec("DELETE FROM notes WHERE path = 'null-id.md'");

  // The note a.md is the source of the link to b.md. A backlink needs its source's title, whereas
  // the title list reads a NULL title as empty.
  exec("UPDATE notes SET title = NULL WHERE id = '" + a + "'");
  EXPECT_FALSE(read_backlinks(c(), b));
  EXPECT_TRUE(resolve_wikilink_name(c(), "b"));  // a NULL title is no title there
  exec("UPDATE tags SET name = NULL");
  EXPECT_FALSE(read_note_meta(c(), "a.md"));
  EXPECT_FALSE(read_tag_counts(c(), kTagListLimit));
}

// Every resolved link stored for a generated channel names the note that resolve_wikilink gives
// for its raw target, and every unresolved one is ambiguous or broken there.
TEST_F(NoteQueries, StoredLinksAgreeWithResolveWikilink) {
  // The seed is fixed and the draws use % rather than a library distribution, whose results may
  // differ between standard libraries.
  std::mt19937 random(21);
  const Lines names = {"Plan", "plan", "Goals", "Ideas", "Inbox", "Log", "Notes", "Todo"};
  const Lines folders = {"", "work/", "home/", "work/old/"};
  std::vector<std::pair<std::string, std::string>> notes;
  for (int i = 0; i < 40; ++i) {
    // Every third note has no number and the others get 0 to 4, so paths repeat and bare names
    // often fit several notes.
    std::string path = folders[random() % folders.size()] + names[random() % names.size()] +
                       (i % 3 ? std::to_string(i % 5) : "") + ".md";
    // The heading is drawn apart from the file name, so a note's title is often another note's
    // name.
    std::string text = "# " + names[random() % names.size()] + "\n";
    for (int l = 0; l < 4; ++l) {
      std::string target = folders[random() % folders.size()] + names[random() % names.size()];
      if (random() % 2) target += std::to_string(random() % 7);  // 5 and 6: former names only
      if (random() % 4 == 0) target += ".md";
      if (random() % 4 == 0) target += "#Part";
      if (random() % 4 == 0) target += "|alias";
      text += "[[" + target + "]] ";
    }
    notes.emplace_back(path, text);
  }
  // Repeated paths must go before indexing, and `unique` drops only neighbours, hence the sort.
  std::sort(notes.begin(), notes.end());
  notes.erase(std::unique(notes.begin(), notes.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              notes.end());
  index(notes);
  for (const std::string former : {"Ideas5.md", "old/Log6.md", "Plan6.md", "Todo5.md"}) {
    exec("INSERT INTO note_former_paths (note_id, rel_path) SELECT id, '" + former +
         "' FROM notes ORDER BY path LIMIT 1 OFFSET " + std::to_string(former.size() % 7));
  }
  // The links were stored before the former paths were added, so they have to be resolved again
  // before they can agree with a lookup that knows those paths.
  ASSERT_TRUE(reresolve_links(c(), std::nullopt));
  Lines stored = testing::rows(c(), "SELECT dst_path_raw, dst_note_id FROM links");
  ASSERT_GT(stored.size(), 50u);
  int resolved_links = 0, by_former_name = 0;
  for (const std::string& row : stored) {
    // The raw target may hold a bar of its own, as in "Plan|alias", so the row is cut at its last
    // one, the separator before the id.
    auto cut = row.rfind('|');
    const std::string raw = row.substr(0, cut), dst = row.substr(cut + 1);
    auto answer = resolve_wikilink_name(c(), raw);
    ASSERT_TRUE(answer) << answer.error();
    if (dst == "NULL") {
      EXPECT_FALSE(std::holds_alternative<records::WikilinkHit>(*answer)) << raw;
    } else {
      ++resolved_links;
      // Numbers in the generated paths stop at 4, so a 5 or a 6 in a resolved target means that it
      // was reached by a former name.
      if (raw.find_first_of("56") != std::string::npos) ++by_former_name;
      const auto* hit = std::get_if<records::WikilinkHit>(&*answer);
      ASSERT_TRUE(hit) << raw;
      EXPECT_EQ(hit->id, dst) << raw;
    }
  }
  // Without these lower bounds the loop would also pass on a channel where hardly anything
  // resolved.
  EXPECT_GT(resolved_links, 10);
  EXPECT_GT(by_former_name, 0);
}

// What resolve_wikilink answers when it reads every note and sifts them by the name's final key,
// with no key table: the reading the keyed lookup stands in for.
std::string resolved_over_every_note(base::Connection& db, std::string_view name) {
  // With no keys there is nothing to compare, and the answer is broken without reading a note.
  std::vector<std::string> keys = link_lookup_keys(name);
  if (keys.empty()) return R"({"kind":"broken"})";
  auto notes = read_link_notes(db);
  // This text equals no JSON answer, so a failed read shows up as a mismatch in the comparison.
  if (!notes) return "failed: " + notes.error().text;
  const std::vector<LinkNote> kept = notes_sharing_keys(std::move(*notes), {keys.back()});
  LinkResolution resolved = resolve_link(build_link_index(kept), local_link_scope(), "", "", name);
  // The pointer leads into `kept`, which lives until the function returns. The return type is
  // written out because `&note.path` and `nullptr` would otherwise deduce two different types.
  auto path_of = [&](const std::string& id) -> const std::string* {
    for (const LinkNote& note : kept) {
      if (note.id == id) return &note.path;
    }
    return nullptr;
  };
  if (resolved.kind == LinkResolution::Kind::Note) {
    const std::string* path = path_of(resolved.id);
    return path ? json::write_text(records::WikilinkResolution{records::WikilinkHit{resolved.id, *path}})
                : R"({"kind":"broken"})";
  }
  if (resolved.kind != LinkResolution::Kind::Ambiguous) return R"({"kind":"broken"})";
  std::vector<records::WikilinkHit> hits;
  // Candidates keep the order of `resolved.ids`, which the comparison as text depends on.
  for (const std::string& id : resolved.ids) {
    if (const std::string* path = path_of(id)) hits.push_back({id, *path});
  }
  return json::write_text(records::WikilinkResolution{hits});
}

// The notes found through the connection's key tables give the answers a read of every note
// gives: for names that fold in every way, across writes through the connection, after another
// connection writes the file, and when a row cannot be read.
TEST_F(NoteQueries, KeyedLookupAnswersAsReadingEveryNote) {
  index({{"Plan.md", "# Plan\n"}, {"work/Plan.md", "# Work plan\n"}, {"home/plan.MD.md", "x"},
         {"Caf\u00e9.md", "# Cafe\u0301 notes\n"}, {"Kelvin.md", "# \u212Aey\n"},
         {"Istanbul.md", "# \u0130stanbul\n"}, {"Spaced.md", "# \u00a0 Spaced out \u2003\n"},
         {"old/Log.md", "# Log\n"}, {"Untitled.md", "# Plan\n"}, {"deep/er/Notes.md", "# Inbox\n"}});
  exec("UPDATE notes SET title = NULL WHERE path = 'home/plan.MD.md'");
  for (const auto& [path, former] : Lines{"old/Log.md|Diary.md", "old/Log.md|a/Journal.md",
                                          "Plan.md|Journal.md", "Kelvin.md|Temp/Key.md"}
           | std::views::transform([](const std::string& pair) {
               auto bar = pair.find('|');
               return std::pair{pair.substr(0, bar), pair.substr(bar + 1)};
             })) {
    exec("INSERT INTO note_former_paths (note_id, rel_path) VALUES ('" + id_of(path) + "', '" + former + "')");
  }
  // This former path belongs to an id that no note has, so looking up "Ghost" tests a key that
  // leads to no note.
  exec("INSERT INTO note_former_paths (note_id, rel_path) VALUES ('no-such-note', 'Ghost.md')");
  const Lines names = {
      "Plan", "plan", "PLAN.md", "work/Plan", "Plan|alias", "Plan#Part", "home/plan.md", "plan.MD",
      "Work plan", " work PLAN ", "Caf\u00e9", "cafe\u0301", "CAF\u00c9 notes", "Cafe\u0301 notes",
      "key", "\u212Aey", "KEY", "Temp/Key", "istanbul", "i\u0307stanbul", "\u0130stanbul",
      "spaced out", "Spaced", "Log", "Diary", "old/Diary", "Journal", "a/Journal", "Ghost",
      "Inbox", "er/Notes", "deep/Notes", "Nowhere", "", "#Top", std::string(501, 'a')};
  // Each name is looked up both ways, and `when` tells which stage of the test a mismatch comes
  // from.
  auto agree = [&](const char* when) {
    for (const std::string& name : names) {
      EXPECT_EQ(resolved(name), resolved_over_every_note(c(), name)) << when << ": " << name;
    }
  };
  agree("as indexed");

  // Writes through the connection: a title, a path, a note gone, former paths moved.
  exec("UPDATE notes SET title = 'Diary' WHERE path = 'Istanbul.md'");
  exec("UPDATE notes SET path = 'archive/Plan.md' WHERE path = 'work/Plan.md'");
  exec("DELETE FROM notes WHERE path = 'Untitled.md'");
  exec("DELETE FROM note_former_paths WHERE rel_path = 'Journal.md'");
  exec("INSERT INTO note_former_paths (note_id, rel_path) SELECT id, 'Inbox.md' FROM notes WHERE path = 'Spaced.md'");
  agree("after writes here");

  // Another connection writes the file: the key tables missed it, every note is read instead.
  {
    // A second connection opens the same file, and the block closes it again before the names are
    // compared.
    auto other = base::Connection::open((channel.root() / ".context" / "index.sqlite").string());
    ASSERT_TRUE(other) << other.error().text;
    ASSERT_TRUE(other->exec("UPDATE notes SET title = 'Plan' WHERE path = 'Kelvin.md'; "
                            "INSERT INTO note_former_paths (note_id, rel_path) "
                            "SELECT id, 'Nowhere.md' FROM notes WHERE path = 'Plan.md'"));
  }
  agree("after another connection wrote");
  // The comparison would also pass if both ways missed the new row, so one answer that depends on
  // it is checked outright.
  EXPECT_EQ(resolved("Nowhere"), "{\"kind\":\"note\",\"value\":" + hit("Plan.md") + "}");

  // A row a full read fails on fails the keyed answer too.
  exec("INSERT INTO notes (id, path, title) VALUES (x'00', 'blob-id.md', 'Z')");
  EXPECT_FALSE(resolve_wikilink_name(c(), "Plan"));
  exec("DELETE FROM notes WHERE path = 'blob-id.md'");
  // x'41' is the byte of the letter A but is still a blob, and a former path that is not text
  // fails the lookup too.
  exec("INSERT INTO note_former_paths (note_id, rel_path) VALUES ('x', x'41')");
  EXPECT_FALSE(resolve_wikilink_name(c(), "Plan"));
}

// Runs the commands by name against one app, in which `open` registers the channels.
class NoteQueryCommands : public ::testing::Test {
 protected:
  core::Answer call(const std::string& name, const std::string& args) {
    return tavlen::testing::call_command(app, name, args);
  }
  // Creates a channel of one note that carries a tag and a link to itself, so every query has
  // something to find. The note is indexed before registration, because the opened index is then
  // moved into the channel's services.
  tavlen::testing::RegisteredChannel open(testing::TempChannel& folder, const std::string& note,
                                          bool foreground) {
    folder.write(note, "# " + note + "\n#tag [[" + note + "]]\n");
    auto opened = open_index(folder.root());
    EXPECT_TRUE(opened) << opened.error();
    EXPECT_TRUE(index_created_note(opened->connection, folder.root(), folder.path(note)));
    return tavlen::testing::register_channel(
        vaults::vault_state(app).vault_registry, folder.root(),
        {.foreground = foreground, .services = tavlen::testing::services_over(std::move(*opened))});
  }

  // Members are destroyed in reverse order, so `app` goes before the folders that hold the index
  // files of its channels.
  testing::TempChannel front_folder, back_folder;
  core::Managed app;
};

TEST_F(NoteQueryCommands, EachCommandReachesTheChannelItsGuardNames) {
  // The arguments hold the required key of every command in the list, so the refusal comes from
  // the lack of an open channel and not from a missing key.
  for (const char* name :
       {"list_note_titles", "list_tags", "get_backlinks", "resolve_wikilink", "get_note_meta"}) {
    auto refused = call(name, R"({"noteId":"x","name":"x","path":"x"})");
    EXPECT_EQ(refused.kind, core::Answer::Kind::error) << name;
    EXPECT_EQ(refused.data, "no channel is open") << name;
  }
  auto back = open(back_folder, "back.md", false);
  auto front = open(front_folder, "front.md", true);

  auto missing = call("resolve_wikilink", "{}");
  EXPECT_EQ(missing.data, "invalid args `name` for command `resolve_wikilink`: command "
                          "resolve_wikilink missing required key name");
  EXPECT_EQ(call("get_backlinks", R"({"noteId":3})").kind, core::Answer::Kind::error);

  auto titles = call("list_note_titles", "{}");
  ASSERT_EQ(titles.kind, core::Answer::Kind::json) << titles.data;
  EXPECT_NE(titles.data.find("\"path\":\"front.md\""), std::string::npos) << titles.data;
  // A background channel is reached by giving both its key and its epoch; the key alone is refused
  // below.
  auto background = call("list_note_titles",
                         R"({"vault":")" + back.key + R"(","expectedEpoch":)" +
                             std::to_string(back.epoch) + "}");
  ASSERT_EQ(background.kind, core::Answer::Kind::json) << background.data;
  EXPECT_NE(background.data.find("\"path\":\"back.md\""), std::string::npos) << background.data;
  auto unpinned = call("list_note_titles", R"({"vault":")" + back.key + R"("})");
  EXPECT_EQ(unpinned.kind, core::Answer::Kind::error);
  EXPECT_EQ(unpinned.data.rfind("vault-mismatch", 0), 0u) << unpinned.data;

  auto meta = call("get_note_meta", R"({"path":"back.md","vault":")" + back.key +
                                        R"(","expectedEpoch":)" + std::to_string(back.epoch) + "}");
  ASSERT_EQ(meta.kind, core::Answer::Kind::json) << meta.data;
  EXPECT_NE(meta.data.find("\"tags\":[\"tag\"]"), std::string::npos) << meta.data;
  // Without a channel named, the foreground one is asked. It has no back.md, which gives null and
  // not an error.
  EXPECT_EQ(call("get_note_meta", R"({"path":"back.md"})").data, "null");

  // An epoch without a key is held against the foreground channel, so the background channel's
  // epoch is a mismatch.
  auto stale = call("list_tags", "{\"expectedEpoch\":" + std::to_string(back.epoch) + "}");
  EXPECT_EQ(stale.kind, core::Answer::Kind::error);
  EXPECT_EQ(stale.data.rfind("vault-mismatch", 0), 0u) << stale.data;
  EXPECT_EQ(call("list_tags", "{\"expectedEpoch\":" + std::to_string(front.epoch) + "}").data,
            R"([{"name":"tag","count":1}])");

  // This command answers from the foreground channel whatever epoch and key are passed, where
  // `list_tags` above refuses a wrong epoch. The name "back" is broken for the same reason: only
  // the foreground notes are searched.
  auto link = call("resolve_wikilink", R"({"name":"Front","expectedEpoch":1,"vault":"elsewhere"})");
  ASSERT_EQ(link.kind, core::Answer::Kind::json) << link.data;
  const std::string note_start = R"({"kind":"note","value":{"id":")";
  EXPECT_EQ(link.data.find(note_start), 0u) << link.data;
  EXPECT_EQ(call("resolve_wikilink", R"({"name":"back"})").data, R"({"kind":"broken"})");
  // The id is the text between the fixed start of the answer and the next quote.
  const std::string front_id = link.data.substr(
      note_start.size(), link.data.find('"', note_start.size()) - note_start.size());
  // The one backlink is the note's link to itself; its title is "front.md" because `open` writes
  // the file name as the heading.
  auto backlinks = call("get_backlinks", R"({"noteId":")" + front_id + R"("})");
  EXPECT_EQ(backlinks.data, R"([{"id":")" + front_id +
                                R"(","path":"front.md","title":"front.md","linkText":"front.md"}])");
}

}  // namespace
}  // namespace tavlen::index
