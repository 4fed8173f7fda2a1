// The missing-embeds check over an inventory and note texts built in memory, and its helpers.
#include "health/missing_embeds.h"

#include <gtest/gtest.h>

namespace tavlen::health {
namespace {

VaultInventory inventory_of(std::vector<std::string> notes, std::vector<std::string> files,
                            std::vector<std::pair<std::string, std::string>> titles = {}) {
  VaultInventory inv;
  int id = 0;
  for (std::string& path : notes) {
    // The path is copied into the row before the next line moves it away; the other order would
    // leave the row with an empty path.
    inv.note_rows.push_back({std::to_string(id++), path, "", 0});
    inv.notes.push_back({std::move(path), 10, 0});
  }
  // These rows carry a title but get no entry in notes, so such a note can be found by its row
  // alone.
  for (auto& [path, title] : titles) inv.note_rows.push_back({std::to_string(id++), path, title, 0});
  for (std::string& path : files) {
    (path.starts_with("attachments/") ? inv.attachments : inv.other_files).push_back({std::move(path), 1, 0});
  }
  return inv;
}

// The details found in one note at `path` holding `text`.
std::vector<std::string> details(const VaultInventory& inv, const std::string& path, const std::string& text) {
  // The read is marked as indexed and given its true size, so neither of the filters tested
  // further down drops it.
  std::vector<MarkdownRead> reads{{path, text, {}, static_cast<std::int64_t>(text.size()), true}};
  std::vector<std::string> out;
  for (const CheckItem& item : check_missing_embeds(inv, reads).items) out.push_back(*item.detail);
  return out;
}

using Texts = std::vector<std::string>;

TEST(MissingEmbeds, JudgesEachTargetByTheLookupsInOrder) {
  VaultInventory inv = inventory_of({"notes/a.md", "Some Note.md", "Release 1.2.md", "deep/ghost.md", "X.markdown"},
                                    {"pics/a.png", "old/a.png", "notes/pic.png", "attachments/att.png", "a/pic2.png",
                                     "my pic.png", "tab\tname.png"},
                                    {{"t.md", "Titled Note"}});
  struct Case {
    std::string text;
    Texts want;
  };
  // Wiki embeds match without regard to case, by path, name or title. ".2" in "Release 1.2" is
  // taken as an extension, so the note isn't found, and "X" doesn't find X.markdown. Markdown
  // targets resolve from the note's folder: "../a/pic2.png" in notes/ is a/pic2.png, and steps
  // above the root are dropped. Percent codes are decoded, with "%+9" read as a tab, but "?" and
  // "#" parts stay in the name. Only lower-case "data:" is skipped. Details come sorted and
  // without repeats, so "#center" precedes "?raw=1".
  const Case cases[] = {
      {"![[Missing.png]]", {"`Missing.png`"}},
      {"![[a.png]]", {"`a.png` (more than one file has this name)"}},
      {"![[pics/a.png]] ![[PICS/A.PNG]]", {}},
      {"![[Some Note]] ![[some note#Heading]] ![[Some Note|alias]] ![[Some Note.md]] ![[Titled Note]]", {}},
      {"![[Release 1.2]]", {"`Release 1.2`"}},
      {"![[X]] ![[X.markdown]]", {"`X`"}},
      {"![[notes/ghost]] ![[notes/nobody]]", {"`notes/nobody`"}},
      {"![x](pic.png) ![x](att.png) ![x](a.png) ![x](../a/pic2.png) ![x](../../a/pic2.png)", {}},
      {"![x](<my pic.png>) ![x](my%20pic.png) ![x](pic.png \"title\")", {}},
      {"![x](pic.png?raw=1) ![x](pic.png#center)", {"`pic.png#center`", "`pic.png?raw=1`"}},
      {"![x](https://x/y.png) ![x](data:image/png) ![x](mailto:a) ![x](#top) ![x](Data:x)", {"`Data:x`"}},
      {"![x](%zz) ![x](a%) ![x](%FF) ![x](tab%+9name.png)", {"`%FF`", "`%zz`", "`a%`"}},
      {"`![[in code.png]]` ```\n![[fenced.png]]\n``` ~~~\n![[tilde.png]]\n~~~ ![[split\n.png]]", {}},
      {"![[gone.png]] ![[gone.png]] ![[gone.png]]", {"`gone.png`"}},
      {"![[both.png]] ![x](both.png)", {"`both.png`"}},
  };
  for (const Case& c : cases) EXPECT_EQ(details(inv, "notes/a.md", c.text), c.want) << c.text;
}

TEST(MissingEmbeds, OnlyIndexedNotesOfUsableSizeAreJudged) {
  VaultInventory inv = inventory_of({"a.md", "b.md"}, {});
  // The stated size decides, not the length of the text: 2,097,152 bytes (2 MiB) is still judged
  // and one byte more is not. The loose note is within the limit but isn't indexed.
  std::vector<MarkdownRead> reads{{"a.md", "![[x.png]]", {}, 2'097'153, true},
                                  {"loose.md", "![[x.png]]", {}, 10, false},
                                  {"b.md", "![[x.png]]", {}, 2'097'152, true}};
  CheckResult result = check_missing_embeds(inv, reads);
  ASSERT_EQ(result.count, 1u);
  EXPECT_EQ(result.items[0].path, "b.md");
}

TEST(MissingEmbeds, HelpersCutTargetsAndResolvePathsLexically) {
  // The target ends at "|" or "#" and is trimmed. The backslash of an escaped pipe is dropped as
  // well, and an embed with nothing before the pipe gives no target.
  EXPECT_EQ(collect_wiki_embed_targets("![[ a|b ]] ![[c\\|d]] ![[e#f]] ![[|x]] ![[g]]"), (Texts{"a", "c", "e", "g"}));
  EXPECT_EQ(normalize_rel_path("a/./b//c/../d"), "a/b/d");
  // A ".." with no folder left to remove is ignored, so the result can't climb above the root.
  EXPECT_EQ(normalize_rel_path("../../x"), "x");
  EXPECT_EQ(normalize_rel_path("./"), "");

  std::vector<std::string> files{"cat.png", "Pictures/cat.png", "Notes/Pictures/cat.png"};
  EmbedNameIndex names = build_embed_name_index(files);
  // A bare name that several files share is ambiguous even though one of them sits at exactly that
  // path in the root.
  EXPECT_EQ(resolve_embed_target(names, "Cat.PNG"),
            records::EmbedResolution(records::EmbedAmbiguous{{"cat.png", "Pictures/cat.png", "Notes/Pictures/cat.png"}}));
  // Leading spaces and slashes are dropped, and the exact path then wins over
  // Notes/Pictures/cat.png, which only ends the same way.
  EXPECT_EQ(resolve_embed_target(names, " //pictures/cat.png"), records::EmbedResolution(records::EmbedFile{"Pictures/cat.png"}));
  // A partial path must begin at a folder boundary, so the tail of "Pictures" matches nothing.
  EXPECT_EQ(resolve_embed_target(names, "ictures/cat.png"), records::EmbedResolution(records::EmbedMissing{}));
  EXPECT_EQ(resolve_embed_target(names, "///"), records::EmbedResolution(records::EmbedMissing{}));
}

}  // namespace
}  // namespace tavlen::health
