// Embed resolution over a real folder: names, paths, suffixes, letter case and Unicode forms, and
// what the walk leaves out, as one table of targets against one channel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/record.h"
#include "pictures/embed_resolution.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::pictures {
namespace {

namespace fs = std::filesystem;

std::string answer(const records::EmbedResolution& r) { return json::write_text(r); }

TEST(EmbedResolution, OneTableOfTargetsAgainstOneChannel) {
  testing::ScratchFolder dir;
  const fs::path& root = dir.path();
  for (const char* file : {"cat.png", "Pictures/cat.png", "Notes/Pictures/dog.png", "Other/Pictures/dog.png",
                           "A/Pictures/bird.png", "B/Pictures/bird.png", " lead.png", "Caf\u0065\u0301.png",
                           "\u039f\u0394\u039f\u03a3", ".context/ctx.png", ".git/g.png", "node_modules/n.png", "dist",
                           "sub/.hidden.png", "outside/linked.png", "back\\slash/in.png"})
    testing::write_text(root / file, "x");
  fs::create_directory_symlink(root / "outside", root / "via-link");
  const auto files = list_channel_files(root);
  const EmbedNameIndex index = build_embed_name_index(files);
  // Candidates are given in the walk's order, whatever it is.
  auto in_walk_order = [&](std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end(), [&](const std::string& a, const std::string& b) {
      return std::find(files.begin(), files.end(), a) < std::find(files.begin(), files.end(), b);
    });
    std::string out = R"({"kind":"ambiguous","paths":[)";
    for (std::size_t i = 0; i < paths.size(); ++i) out += (i ? ",\"" : "\"") + paths[i] + "\"";
    return out + "]}";
  };
  const std::string missing = R"({"kind":"missing"})";
  auto file = [](const std::string& path) { return R"({"kind":"file","path":")" + path + "\"}"; };
  struct Case {
    std::string target;
    std::string expected;
  } cases[] = {
      {"Cat.PNG", in_walk_order({"cat.png", "Pictures/cat.png"})},
      {"pictures/cat.png", file("Pictures/cat.png")},            // the whole path wins
      {"Pictures/dog.png", in_walk_order({"Notes/Pictures/dog.png", "Other/Pictures/dog.png"})},
      {"notes/pictures/dog.png", file("Notes/Pictures/dog.png")},
      {"ictures/dog.png", missing},                                // segments must match whole
      {"a/pictures/bird.png", file("A/Pictures/bird.png")},
      {"//cat.png", in_walk_order({"cat.png", "Pictures/cat.png"})},
      {"  /pictures/cat.png\t", file("Pictures/cat.png")},
      {"/ lead.png", file(" lead.png")},                          // the space after the slash stays
      {"lead.png", missing},
      {"", missing}, {"   ", missing}, {"///", missing}, {"Pictures/", missing}, {"Pictures\\cat.png", missing},
      {"caf\u00e9.png", file("Caf\u0065\u0301.png")},              // composed target, decomposed name
      {"\u03bf\u03b4\u03bf\u03c2", file("\u039f\u0394\u039f\u03a3")},  // final sigma
      {"ctx.png", missing}, {"g.png", missing}, {"n.png", missing}, {"dist", missing}, {".hidden.png", missing},
      {"linked.png", file("outside/linked.png")},                  // found in its own folder only
      {"via-link/linked.png", missing},
      {"in.png", missing},                                         // below a name holding a backslash
  };
  for (const auto& c : cases) EXPECT_EQ(answer(resolve_embed_target(index, c.target)), c.expected) << c.target;
}

TEST(EmbedResolution, ManyTargetsAreAnsweredInPlaceAndCaseTwinsFollowTheWalk) {
  testing::ScratchFolder dir;
  const fs::path& root = dir.path();
  testing::write_text(root / "a.png", "a");
  testing::write_text(root / "shut/b.png", "b");
  auto many = resolve_many_embeds(root, {"a.png", "zz.png", "a.png"});
  ASSERT_EQ(many.size(), 3u);
  EXPECT_EQ(answer(many[0]), answer(many[2]));
  EXPECT_EQ(answer(many[1]), R"({"kind":"missing"})");
  EXPECT_TRUE(resolve_many_embeds(root, {}).empty());
  EXPECT_EQ(answer(resolve_one_embed(root / "gone", "a.png")), R"({"kind":"missing"})");
  // Two names differing only in case: a path target takes the first listed, a name is ambiguous.
  testing::write_text(root / "d/X.png", "1");
  testing::write_text(root / "d/x.png", "2");
  const auto files = list_channel_files(root);
  const auto index = build_embed_name_index(files);
  const std::string first = std::find(files.begin(), files.end(), "d/X.png") <
                                    std::find(files.begin(), files.end(), "d/x.png")
                                ? "d/X.png"
                                : "d/x.png";
  EXPECT_EQ(answer(resolve_embed_target(index, "D/x.PNG")), R"({"kind":"file","path":")" + first + "\"}");
  EXPECT_EQ(std::get<records::EmbedAmbiguous>(resolve_embed_target(index, "x.png")).paths.size(), 2u);
}

}  // namespace
}  // namespace tavlen::pictures
