/*
 * Checks the upward search for sync markers on a three-level folder tree inside a scratch folder.
 * The tests add and rewrite marker files step by step, and after each change the search runs again
 * from the deepest folder, or from a link to it, with a chosen stop folder.
 */
#include "health/sync_services.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch_folder.h"

namespace tavlen::health {
namespace {
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // detector reads it.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ObsidianOrGit, MarkersOnTheFolderOrAboveUpToTheStop) {
  testing::ScratchFolder scratch;
  const fs::path top = fs::canonical(scratch.path());
  const fs::path deep = top / "a" / "b" / "c";
  fs::create_directories(deep);
  EXPECT_EQ(detect_obsidian_or_git(deep, top), std::nullopt);

  const std::pair<const char*, bool> plugins[] = {
      {R"(["sync","graph"])", true}, {R"({"sync":true})", true}, {R"({"sync":"true"})", false},
      {R"({"Sync":true})", false},   {R"({"sync":1})", false},   {"[\"sync\"", false}};
  for (auto [text, on] : plugins) {
    write(top / "a" / ".obsidian" / "core-plugins.json", text);
    EXPECT_EQ(detect_obsidian_or_git(deep, top), on ? std::optional<std::string>("Obsidian Sync") : std::nullopt)
        << text;
  }
  write(top / "a" / "b" / ".git", "gitdir: elsewhere");  // a file counts
  // The plugin list still holds the loop's last text, an unclosed array that counts as no Sync, so
  // git is what remains.
  EXPECT_EQ(detect_obsidian_or_git(deep, top), "git");
  // Obsidian Sync anywhere up the walk wins over git nearer.
  write(top / "a" / ".obsidian" / "core-plugins.json", R"(["sync"])");
  EXPECT_EQ(detect_obsidian_or_git(deep, top), "Obsidian Sync");
  // The stop folder itself and what lies above it are not looked at.
  EXPECT_EQ(detect_obsidian_or_git(deep, top / "a" / "b"), std::nullopt);
  // The link sits directly in `top`, outside `a`. Git is found only if the link is first resolved
  // to `a/b/c`, whose parent `b` holds the `.git` file.
  fs::create_directory_symlink(deep, top / "via");
  EXPECT_EQ(detect_obsidian_or_git(top / "via", top / "a"), "git");
}

}  // namespace
}  // namespace tavlen::health
