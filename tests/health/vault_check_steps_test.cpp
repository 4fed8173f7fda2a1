// The steps that feed the checks: the front-matter close, the freshness of index rows, the broken
// links per source, and the evicted-path test of the disk-delete signature.
#include "health/vault_check_steps.h"

#include <gtest/gtest.h>

#include "support/index_fixture.h"

namespace tavlen::health {
namespace {

TEST(FrontmatterClose, NamesTheFirstLineThatIsNotKeyValue) {
  struct Case {
    std::string text;
    std::optional<std::string> detail;
  };
  // One character more than the detail quotes: it is cut to 40 and closed with an ellipsis.
  const std::string line41 = std::string(41, 'w');
  // A block opens only when the first line is exactly `---` and ends with a newline, so an
  // indented, longer or space-trailed marker means no front matter and no problem. Inside, blank
  // lines, comments, indented lines and list items pass. For the size limit, 65,535 marks and
  // their newline fill exactly 64 KB before the closing line; 65,537 marks go past it.
  const Case cases[] = {
      {"---\ntitle: A\n", "no closing `---` line"},
      {"---\n", "no closing `---` line"},
      {"---", std::nullopt},
      {"---\r\ntitle: A\r\n---\r\nbody", std::nullopt},
      {" ---\nx\n---\n", std::nullopt},
      {"----\nx\n---\n", std::nullopt},
      {"--- \nx\n---\n", std::nullopt},
      {"---\ntitle: A\n  - x\n\tmore\n# note\n- item\n-\ntime: 10:30\n\nkey: a:b\n---\n", std::nullopt},
      {"---\njust text\n---\n", "`just text` is not `key: value`"},
      {"---\n:value\n---\n", "`:value` is not `key: value`"},
      {"---\n-item\n---\n", "`-item` is not `key: value`"},
      {"---\n" + line41 + "\n---\n", "`" + std::string(40, 'w') + "\u2026` is not `key: value`"},
      {"---\n" + std::string(65'537, '#') + "\n---\n", "no closing `---` line within 64 KB"},
      {"---\n" + std::string(65'535, '#') + "\n---\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(frontmatter_problem(c.text), c.detail) << c.text.substr(0, 30);

  // The same faulty block is reported for `a.md` alone: `b.md` has its last flag off, `c.txt` is
  // not Markdown, and `d.md` already carries a read problem and has no text.
  std::vector<MarkdownRead> reads{{"a.md", "---\nx\n---\n", {}, 9, true},
                                  {"b.md", "---\nx\n---\n", {}, 9, false},
                                  {"c.txt", "---\nx\n---\n", {}, 9, true},
                                  {"d.md", {}, "not valid UTF-8", 9, true}};
  std::vector<CheckItem> items = drain(check_frontmatter_close(reads));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].path, "a.md");
}

TEST(IndexSteps, FreshnessComparesWholeSecondsAndBrokenLinksNeedAKnownSource) {
  VaultInventory inv;
  // File times are in milliseconds and row times in seconds. The first file's 999 ms are cut off,
  // so it equals its row; the second is one millisecond later, falls in the next second and counts
  // as changed.
  inv.notes = {{"a.md", 1, 1'700'000'000'999}, {"b.md", 1, 1'700'000'001'000}};
  // The third row's file name exists at the top level, but rows are looked up by full path, so it
  // is missing.
  inv.note_rows = {{"a", "a.md", "", 1'700'000'000}, {"b", "b.md", "", 1'700'000'000}, {"c", "Ideas/a.md", "", 0}};
  inv.path_by_id = {{"a", "a.md"}, {"b", "b.md"}};
  // The map points into `inv.notes`, which must not grow or move while the map is in use.
  NoteMap notes{{"a.md", &inv.notes[0]}, {"b.md", &inv.notes[1]}};
  std::vector<CheckItem> stale = drain(check_index_freshness(inv.note_rows, notes));
  ASSERT_EQ(stale.size(), 2u);
  EXPECT_EQ(stale[0], (CheckItem{"b.md", "b", "file changed since indexed", {}}));
  EXPECT_EQ(stale[1], (CheckItem{"Ideas/a.md", "c", "file missing", {}}));

  // The group from `zz` is dropped because no path is known for that id. A count of 3 reads as the
  // first target and 2 more.
  std::vector<UnresolvedGroup> groups{{"a", "Alpha", 3}, {"zz", "x", 1}, {"b", "", 1}};
  std::vector<CheckItem> broken = drain(format_broken_link_findings(groups, inv));
  ASSERT_EQ(broken.size(), 2u);
  EXPECT_EQ(broken[0].detail, "`Alpha` and 2 more");
  EXPECT_EQ(broken[1], (CheckItem{"b.md", "b", "``", {}}));
}

TEST(EvictedPaths, OnlySoundPathsWithAPlaceholderBesideThem) {
  index::testing::TempChannel root;
  root.write("notes/.a.md.icloud", "");
  root.write(".b.md.icloud", "");
  // A folder under the placeholder's name counts as well, so `e.md` is kept below.
  std::filesystem::create_directories(root.path(".e.md.icloud"));
  // With this placeholder in place, `notes/../x.md` can only be refused for its `..` part.
  root.write(".x.md.icloud", "");
  // Absolute paths, drive letters and dot segments are refused. A backslash serves as a separator
  // when the placeholder is looked up, yet the path comes back as it was given. Order and repeats
  // are kept, so `b.md` appears twice.
  const std::vector<std::string> given{"notes/a.md", "b.md", "notes//c.md", "../d.md", "./e.md", "",
                                       "notes/../x.md", "/b.md", "C:/b.md", "notes\\a.md", "b.md", "e.md"};
  std::vector<std::string> out;
  // The step gives one path per call and an empty optional when it is done.
  auto step = filter_evicted_paths(root.root(), given);
  while (auto path = step.next()) out.push_back(*path);
  EXPECT_EQ(out, (std::vector<std::string>{"notes/a.md", "b.md", "notes\\a.md", "b.md", "e.md"}));
}

}  // namespace
}  // namespace tavlen::health
