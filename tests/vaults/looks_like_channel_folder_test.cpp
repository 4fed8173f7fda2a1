/*
 * Builds small folders on disk and asks looks_like_channel_folder about each. A table covers what
 * a readable folder may hold, and a second test covers paths that cannot be listed as a folder.
 */
#include "vaults/looks_like_channel_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch_folder.h"

namespace tavlen::vaults {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(LooksLikeChannelFolderTest, DecidesByContextFolderOrAMarkdownFile) {
  struct Case {
    const char* what;
    void (*make)(const fs::path&);
    bool expected;
  };
  // The ending is compared without regard to case, and a name has to stand before it, so ".md"
  // alone does not count. A Markdown file must be a real file directly in the folder, not a link,
  // whereas .context may be a link as long as it leads to a folder.
  const Case cases[] = {
      {"empty", [](const fs::path&) {}, false},
      {"Readme.MD", [](const fs::path& f) { touch(f / "Readme.MD"); }, true},
      {"notes.mdx and notes.markdown",
       [](const fs::path& f) { touch(f / "a.txt"), touch(f / "notes.Markdown"); }, true},
      {"only .md", [](const fs::path& f) { touch(f / ".md"); }, false},
      {"only notes.", [](const fs::path& f) { touch(f / "notes."); }, false},
      {"md without dot", [](const fs::path& f) { touch(f / "md"); }, false},
      {"folder x.md", [](const fs::path& f) { fs::create_directory(f / "x.md"); }, false},
      {"link a.md to a file",
       [](const fs::path& f) { touch(f / "t.txt"), fs::create_symlink(f / "t.txt", f / "a.md"); }, false},
      {"md deeper down",
       [](const fs::path& f) { fs::create_directory(f / "sub"), touch(f / "sub" / "n.md"); }, false},
      {".context folder", [](const fs::path& f) { fs::create_directory(f / ".context"); }, true},
      {".context file", [](const fs::path& f) { touch(f / ".context"); }, false},
      {".context link to a folder",
       [](const fs::path& f) { fs::create_directory(f / "real"), fs::create_directory_symlink(f / "real", f / ".context"); },
       true},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps one case's files from deciding the next.
    tavlen::testing::ScratchFolder scratch;
    c.make(scratch.path());
    EXPECT_EQ(looks_like_channel_folder(scratch.path()), c.expected) << c.what;
  }
}

TEST(LooksLikeChannelFolderTest, FolderThatCannotBeReadIsNotAChannel) {
  tavlen::testing::ScratchFolder scratch;
  EXPECT_FALSE(looks_like_channel_folder(scratch / "missing"));
  // The name ends in .md, but the path itself is a file, so there is nothing to list.
  touch(scratch / "file.md");
  EXPECT_FALSE(looks_like_channel_folder(scratch / "file.md"));
}

}  // namespace
}  // namespace tavlen::vaults
