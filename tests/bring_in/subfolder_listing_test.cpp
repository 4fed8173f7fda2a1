/*
 * Checks list_subfolders against real folders made in a scratch folder, then the JSON text written
 * from a listing. One call gives the subfolders to show, the number of loose notes and whether an
 * .obsidian folder is there, and it reports a folder it can't read as an error text. The tests pin
 * what is left out, the sort order and the limit of 200.
 */
#include "bring_in/subfolder_listing.h"

#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::bring_in {
namespace {
namespace fs = std::filesystem;
using testing::write_text;

std::vector<std::string> names(const SubfolderListing& listing) {
  std::vector<std::string> out;
  for (const auto& f : listing.folders) out.push_back(f.name);
  return out;
}

TEST(SubfolderListing, ListsSortsCountsAndLeavesOut) {
  testing::ScratchFolder scratch;
  const fs::path root = fs::canonical(scratch.path()) / "Notes";
  // Build and Node_Modules are listed while build and node_modules are left out, so the match is
  // by exact case. The test needs a file system that keeps such names apart.
  for (const char* name : {"beta", "ärger", "Alpha", "_misc", "10 archive", "Build", "Node_Modules",
                           ".git", ".context", "node_modules", "build", "dist", "__pycache__", "x.md"}) {
    fs::create_directories(root / name);
  }
  fs::create_directories(root / ".obsidian");
  for (const char* name : {"Notes.MD", ".md", "a.md", "notes.markdown", "notes.md.txt", "b\\c.md"}) {
    write_text(root / name, "");
  }
  fs::create_directories(root / "d\\e");
  write_text(scratch / "far" / "f.md", "");
  // The linked folder must not appear among the names below, though its target is an ordinary
  // folder.
  fs::create_directory_symlink(scratch / "far", root / "linked");
  fs::create_symlink(scratch / "far" / "f.md", root / "link.md");

  // Listing through a link must give the real folder's path, which is why root is made canonical
  // first.
  fs::create_directory_symlink(root, scratch / "via");
  auto listing = list_subfolders(scratch / "via");
  ASSERT_TRUE(listing.has_value()) << listing.error();
  EXPECT_EQ(listing->path, root.string());
  EXPECT_TRUE(listing->obsidian);
  EXPECT_EQ(listing->loose_notes, 3u);
  // The order ignores case by comparing small letters: "_" (0x5F) sorts before "a" (0x61), but
  // would come after "A" (0x41).
  EXPECT_EQ(names(*listing), (std::vector<std::string>{"10 archive", "_misc", "Alpha", "beta", "Build",
                                                       "Node_Modules", "x.md", "ärger"}));
  EXPECT_EQ(listing->folders[0].path, (root / "10 archive").string());
  EXPECT_FALSE(listing->more);
  EXPECT_EQ(write_subfolder_listing(SubfolderListing{"/n", true, 2, {{"a", "/n/a"}}, false}),
            R"({"path":"/n","obsidian":true,"looseNotes":2,"folders":[{"name":"a","path":"/n/a"}],"more":false})");
}

TEST(SubfolderListing, TwoHundredAtMostAndObsidianMarkerKinds) {
  testing::ScratchFolder scratch;
  for (int i = 0; i < 200; ++i) fs::create_directories(scratch / ("f" + std::to_string(i)));
  fs::create_directories(scratch / ".git");
  auto listing = list_subfolders(scratch.path());
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->folders.size(), 200u);
  // Exactly 200 folders fill the list without setting more, and .git doesn't count towards the
  // limit.
  EXPECT_FALSE(listing->more);
  EXPECT_FALSE(listing->obsidian);
  fs::create_directories(scratch / "f200");
  write_text(scratch / ".obsidian", "a file");
  listing = list_subfolders(scratch.path());
  EXPECT_EQ(listing->folders.size(), 200u);
  EXPECT_TRUE(listing->more);
  // A plain file named .obsidian is no marker, but the link to a folder made below is one.
  EXPECT_FALSE(listing->obsidian);
  fs::remove(scratch / ".obsidian");
  fs::create_directory_symlink(scratch / "f1", scratch / ".obsidian");
  EXPECT_TRUE(list_subfolders(scratch.path())->obsidian);
}

TEST(SubfolderListing, AFileOrNothingCannotBeRead) {
  testing::ScratchFolder scratch;
  write_text(scratch / "file", "");
  EXPECT_EQ(list_subfolders(scratch / "file").error(), "Couldn't read the folder: Not a directory (os error 20)");
  EXPECT_EQ(list_subfolders(scratch / "missing").error().rfind("Couldn't read the folder: ", 0), 0u);
}

}  // namespace
}  // namespace tavlen::bring_in
