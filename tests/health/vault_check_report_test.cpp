// The vault check report on real channels: each check found on a channel built with exactly that
// problem and nowhere else, the clean channel without findings, the report's order, caps and JSON.
#include "health/vault_check_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "health/health_channel.h"

namespace tavlen::health {
namespace {

// The order in which the report must list its results; the clean-channel test compares it index by
// index.
const char* const kOrder[] = {"empty-notes",       "unreadable-notes", "bad-frontmatter", "case-collisions",
                              "shared-files",      "illegal-names",    "long-paths",      "stale-index",
                              "broken-links",      "missing-embeds",   "duplicate-titles", "unindexed-markdown",
                              "oversized-notes",   "heavy-history",    "orphan-history",  "trash"};

// Fixture that builds a channel on disk and in the index, then runs the whole set of checks over
// it.
class VaultChecks : public fixture::HealthChannel {
 public:
  // A channel every check passes: a note with a sound front matter block, its embedded picture,
  // a resolved link, a short history.
  void clean() {
    // The two notes embed the same picture in different ways, by bare name here and by a relative
    // path in the other note, and both must resolve for the missing-embeds check to stay silent.
    note("c1", "clean.md", "---\ntitle: Clean\ntags:\n  - a\n---\n# Clean\n![[pic.png]] [[other]]\n", "Clean");
    note("c2", "notes/other.md", "# Other\n![x](../attachments/pic.png)\n", "Other");
    file("attachments/pic.png", "png");
    // The target id marks the link as resolved; with NULL there, the broken-links check would
    // report this note.
    exec("INSERT INTO links (src_note_id, dst_note_id, dst_path_raw, position) VALUES ('c1', 'c2', 'other', 30)");
    history("c1", 3, 10);
  }
  VaultCheckReport run(const LiveDocs& live = {}) {
    auto report = run_vault_checks(channel.root(), *db, live);
    // A failed run is recorded as a test failure and gives an empty report, so a caller that
    // indexes the results must assert their number first.
    EXPECT_TRUE(report) << report.error();
    return report ? std::move(*report) : VaultCheckReport{};
  }
  // Returns a reference into the report, so the report must be a named variable that outlives its
  // use.
  static const CheckResult& result(const VaultCheckReport& report, std::string_view id) {
    for (const CheckResult& r : report.results) {
      if (r.id == id) return r;
    }
    // Static because the function returns a reference, which a local object would leave dangling.
    static const CheckResult none;
    return none;
  }
};

TEST_F(VaultChecks, ACleanChannelHasNoFindingsInSixteenResultsInOrder) {
  clean();
  VaultCheckReport report = run();
  // Asserted rather than expected, because the loop below indexes sixteen results.
  ASSERT_EQ(report.results.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(report.results[i].id, kOrder[i]);
    EXPECT_EQ(report.results[i].count, 0u) << kOrder[i] << ": " << (report.results[i].items.empty() ? "" : report.results[i].items[0].path);
  }
  // The time is in milliseconds since the epoch; a value in seconds would be a thousand times too
  // small to pass.
  EXPECT_GT(report.computed_at, 1'700'000'000'000u);
}

// One problem to plant on the clean channel and what the named check must then report.
struct Case {
  const char* check;
  std::function<void(VaultChecks&)> build;
  CheckItem first;  // the first item after sorting
  // All findings of the check, which can be more than the one item compared.
  std::uint64_t count;
};

// The parameter is only the case's name; the body looks up the rest in the map, so test output
// shows a readable word instead of a struct with a function in it.
class EachCheck : public VaultChecks, public ::testing::WithParamInterface<std::string> {};

std::map<std::string, Case> cases() {
  using T = VaultChecks;
  std::map<std::string, Case> all;
  // `emplace` keeps the first entry under a name, so a second case with the same name would be
  // dropped without a word.
  auto add = [&](std::string name, Case c) { all.emplace(std::move(name), std::move(c)); };
  add("empty", {"empty-notes", [](T& t) { t.note("e", "empty.md", ""); }, {"empty.md", {}, {}, {}}, 1});
  // The byte E9 opens a three-byte sequence in UTF-8, and the newline after it cannot continue
  // one.
  add("latin1", {"unreadable-notes", [](T& t) { t.note("u", "latin.md", "caf\xE9\n"); },
                 {"latin.md", {}, "not valid UTF-8", {}}, 1});
  // The explicit length keeps the text whole; built from the literal alone, the string would end
  // before the NUL.
  add("nul", {"unreadable-notes", [](T& t) { t.note("u", "zero.md", std::string("a\0b", 3)); },
              {"zero.md", {}, "contains NUL bytes", {}}, 1});
  add("frontmatter", {"bad-frontmatter", [](T& t) { t.note("f", "fm.md", "---\ntitle: x\njust text\n---\nbody\n"); },
                      {"fm.md", {}, "`just text` is not `key: value`", {}}, 1});
  add("unclosed", {"bad-frontmatter", [](T& t) { t.note("f", "open.md", "---\n"); },
                   {"open.md", {}, "no closing `---` line", {}}, 1});
  // Both files of a colliding pair are findings, hence the count of 2. The capital sorts first.
  // This needs a file system that tells the two names apart.
  add("case", {"case-collisions", [](T& t) { t.file("A.png", "1"); t.file("a.png", "2"); },
               {"A.png", {}, "also `a.png`", {}}, 2});
  add("colon", {"illegal-names", [](T& t) { t.file("pics/a:b.png", "1"); },
                {"pics/a:b.png", {}, "A name can't contain a colon (:).", {}}, 1});
  // 197 letters and the four characters of `.png` make 201, one over the limit.
  add("long", {"long-paths", [](T& t) { t.file(std::string(197, 'x') + ".png", "1"); },
               {std::string(197, 'x') + ".png", {}, "201 characters", {}}, 1});
  // The upper-case extension still counts as Markdown. The file is written without a row in the
  // notes table, which is what makes it unindexed.
  add("unindexed", {"unindexed-markdown", [](T& t) { t.file("README.MD", "hello"); }, {"README.MD", {}, {}, 5}, 1});
  // 10,485,761 bytes is 10 × 1,024 × 1,024 plus one; the detail rounds it to 10 MB while the item
  // keeps the exact size.
  add("oversized", {"oversized-notes", [](T& t) { t.note("o", "big.md", std::string(10'485'761, 'a')); },
                    {"big.md", {}, "10 MB", 10'485'761}, 1});
  add("missing", {"stale-index", [](T& t) { t.row("g", "gone.md", "", 1); }, {"gone.md", "g", "file missing", {}}, 1});
  add("changed", {"stale-index", [](T& t) {
                    t.note("s", "s.md", "x\n");
                    // Moves the indexed time back one second, since index times are whole seconds.
                    // The file itself stays untouched.
                    t.exec("UPDATE notes SET mtime = mtime - 1 WHERE id = 's'");
                  },
                  {"s.md", "s", "file changed since indexed", {}}, 1});
  // Unresolved links are grouped by source note, so two links make one finding. It names the link
  // at the lowest position, `Nowhere`, although `Else` comes first in the alphabet.
  add("broken", {"broken-links", [](T& t) {
                   t.note("b", "b.md", "[[Nowhere]] [[Else]]\n");
                   t.exec("INSERT INTO links (src_note_id, dst_note_id, dst_path_raw, position) VALUES"
                          " ('b', NULL, 'Nowhere', 0), ('b', NULL, 'Else', 12)");
                 },
                 {"b.md", "b", "`Nowhere` and 1 more", {}}, 1});
  // No link row is inserted, so the missing embed has to be found from the note's own text, and
  // the broken-links check stays silent.
  add("embed", {"missing-embeds", [](T& t) { t.note("m", "m.md", "![[Missing.png]]\n"); },
                {"m.md", {}, "`Missing.png`", {}}, 1});
  // Titles are compared without case, and each note of the pair is counted.
  add("titles", {"duplicate-titles", [](T& t) { t.note("d1", "one.md", "x\n", "Idea"); t.note("d2", "two.md", "y\n", "idea"); },
                 {"one.md", "d1", "Idea", {}}, 2});
  // 300 updates of 2 bytes make 600 bytes, 60 times the 10-byte file.
  add("heavy", {"heavy-history", [](T& t) { t.note("h", "h.md", "0123456789"); t.history("h", 300, 2); },
                {"h.md", "h", "300 updates, 60\u00D7 the file", 600}, 1});
  // No row or live document gives this history a path, so the document id stands in for it.
  add("orphan", {"orphan-history", [](T& t) { t.history("ghost", 2, 7); }, {"ghost", "ghost", "2 updates", 14}, 1});
  // Findings are made per folder inside the trash, with the number of files and their bytes
  // summed, not per trashed file.
  add("trash", {"trash", [](T& t) { t.file(".context/trash/20260101/x.md", "12345"); },
                {"20260101", {}, "1 file", 5}, 1});
  return all;
}

TEST_P(EachCheck, FindsItsProblemAndNoOtherCheckDoes) {
  // `at` throws on an unknown name, so a misspelt parameter fails instead of testing nothing.
  const Case c = cases().at(GetParam());
  // The problem is added to a channel already known to pass, so any other finding must come from
  // the case itself. A new case therefore has to avoid side effects, such as a second file with a
  // similar name.
  clean();
  c.build(*this);
  VaultCheckReport report = run();
  for (const CheckResult& r : report.results) {
    if (r.id == c.check) {
      EXPECT_EQ(r.count, c.count);
      // Must stop the test here, as the next line reads the first item.
      ASSERT_FALSE(r.items.empty());
      EXPECT_EQ(r.items[0], c.first) << r.items[0].path << " | " << r.items[0].detail.value_or("-");
    } else {
      EXPECT_EQ(r.count, 0u) << r.id << " also found " << (r.items.empty() ? "" : r.items[0].path);
    }
  }
}

// A case added to the map runs only once its name is listed here too.
INSTANTIATE_TEST_SUITE_P(Fixtures, EachCheck,
                         ::testing::Values("empty", "latin1", "nul", "frontmatter", "unclosed", "case", "colon",
                                           "long", "unindexed", "oversized", "missing", "changed", "broken",
                                           "embed", "titles", "heavy", "orphan", "trash"));

TEST_F(VaultChecks, CountsEveryFindingButKeepsTheFirstTwentyFiveSorted) {
  // Written in descending order, so that an ascending report shows sorting and not the order of
  // creation.
  for (int i = 29; i >= 0; --i) {
    // The leading zero makes text order equal number order; the first 25 of 30 names then end at
    // `e24.md`.
    std::string name = "e" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".md";
    note("n" + std::to_string(i), name, "");
  }
  VaultCheckReport report = run();
  const CheckResult& empty = result(report, "empty-notes");
  EXPECT_EQ(empty.count, 30u);
  ASSERT_EQ(empty.items.size(), 25u);
  EXPECT_EQ(empty.items.front().path, "e00.md");
  EXPECT_EQ(empty.items.back().path, "e24.md");
}

TEST_F(VaultChecks, LiveDocumentsAreNoOrphansAndALiveOnlyFileCountsAsEmpty) {
  // 257 updates of one byte each. Only the live map below knows this id: there is no table row and
  // no file.
  history("live", 257, 1);
  VaultCheckReport report = run({{"live", "drafts/new.md"}});
  EXPECT_EQ(result(report, "orphan-history").count, 0u);
  const CheckResult& heavy = result(report, "heavy-history");
  ASSERT_EQ(heavy.count, 1u);
  // The live map supplies the path. With no file size to divide by, the detail says the file is
  // empty instead of giving a ratio.
  EXPECT_EQ(heavy.items[0], (CheckItem{"drafts/new.md", "live", "257 updates, the file is empty", 257}));
}

TEST_F(VaultChecks, TheJsonFormWritesEveryKeyWithNullsAndSizedZeros) {
  VaultCheckReport report = run();
  // Replaces the clock value so that the text can be compared exactly.
  report.computed_at = 7;
  std::string text = write_check_report(report);
  EXPECT_TRUE(text.starts_with(R"({"computedAt":7,"results":[{"id":"empty-notes","count":0,"bytes":null,"items":[]},)"))
      << text;
  // A check that measures sizes writes 0 bytes when it finds nothing, where the others write null.
  EXPECT_NE(text.find(R"({"id":"oversized-notes","count":0,"bytes":0,"items":[]})"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"({"id":"trash","count":0,"bytes":0,"items":[]}]})")) << text;

  // The item with a document id is given first but written second: equal paths are ordered by id,
  // and a missing id comes before any other. The item's own bytes do not become a total for the
  // result.
  VaultCheckReport one{1, {finish_check_result("x", {{"p", "d", "a \"b\"", -3}, {"p", {}, {}, {}}})}};
  EXPECT_EQ(write_check_report(one),
            R"({"computedAt":1,"results":[{"id":"x","count":2,"bytes":null,"items":[)"
            R"({"path":"p","docId":null,"detail":null,"bytes":null},)"
            R"({"path":"p","docId":"d","detail":"a \"b\"","bytes":-3}]}]})");
}

TEST_F(VaultChecks, TheSizedOrderIsLargestFirstThenPathWithTheSumOfAll) {
  std::vector<CheckItem> items;
  // Only odd numbers carry a size, so 15 of these 30 items have none. The paths repeat as `p0`,
  // `p1` and `p2`.
  for (int i = 0; i < 30; ++i) items.push_back({"p" + std::to_string(i % 3), {}, {}, i % 2 ? std::optional<std::int64_t>(i) : std::nullopt});
  items.push_back({"b", {}, {}, 29});
  CheckResult r = finish_sized_check_result("s", items);
  EXPECT_EQ(r.count, 31u);
  // The odd numbers from 1 to 29 add up to 15 × 15 = 225, and the extra item brings the total to
  // 254. Items without a size add nothing.
  EXPECT_EQ(r.bytes, 15 * 15 + 29);
  ASSERT_EQ(r.items.size(), 25u);
  EXPECT_EQ(r.items[0].path, "b");
  // Two items tie at 29 bytes, `b` and number 29, whose path is `p2` because 29 % 3 is 2. The path
  // decides between them.
  EXPECT_EQ(r.items[1], (CheckItem{"p2", {}, {}, 29}));
}

TEST_F(VaultChecks, AnUnreadableNotesTableFailsTheRun) {
  // A table that can't be read must end the run with an error that names it; an empty report would
  // look like a healthy vault.
  exec("DROP TABLE notes");
  auto report = run_vault_checks(channel.root(), *db, {});
  ASSERT_FALSE(report);
  EXPECT_NE(report.error().find("notes"), std::string::npos) << report.error();
}

}  // namespace
}  // namespace tavlen::health
