/*
 * Checks two views of the same kind of folder: the rows of what syncs, with hash and size, and the
 * groups of files that stay on this computer. Both tests build a tree mixing notes, ignored
 * folders, dot files, links and foreign file types, then flatten the result into strings so that
 * order and content are compared together. The limit on entries is tested on the first view, and a
 * missing folder gives an empty result in both.
 */
#include "bring_in/folder_note_hashes.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "bring_in/census_walk.h"
#include "bring_in/unsynced_files.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::bring_in {
namespace {
namespace fs = std::filesystem;
using testing::write_text;

std::vector<std::string> paths(const std::vector<FolderHashEntry>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.path + " " + row.kind);
  return out;
}

TEST(FolderNoteHashes, ListsWhatSyncsSortedByPathBytes) {
  testing::ScratchFolder scratch;
  const fs::path root = scratch / "root";
  write_text(root / "a b" / "x.md", "one");
  write_text(root / "a" / "x.md", "two");
  write_text(root / "B.md", "three");
  write_text(root / "p.png", "png");
  write_text(root / "setup.exe", "exe");
  write_text(root / ".gitignore", "x");
  write_text(root / "node_modules" / "m.md", "m");
  write_text(root / ".context" / "c.md", "c");
  fs::create_directories(root / "empty");
  fs::create_directory_symlink(root / "a", root / "link");
  const auto types = *notes::file_types_for_folder(root);
  auto rows = collect_note_hashes(root, kCensusEntryLimit, types);
  ASSERT_TRUE(rows) << rows.error();
  // Sorting goes by the bytes of the whole path, not folder by folder. "B" (0x42) comes before "a"
  // (0x61), and "a b/x.md" before "a/x.md" because a space (0x20) is lower than "/" (0x2f). So a
  // folder's content need not follow its own row directly.
  EXPECT_EQ(paths(*rows), (std::vector<std::string>{"B.md note", "a folder", "a b folder", "a b/x.md note", "a/x.md note",
                                                    "empty folder", "p.png picture"}));
  EXPECT_EQ((*rows)[0], (FolderHashEntry{"B.md", "note", base::sha256_hex("three"), 5}));
  // Folders have rows too, even empty ones, with an empty hash and size 0.
  EXPECT_EQ((*rows)[1], (FolderHashEntry{"a", "folder", "", 0}));

  EXPECT_TRUE(collect_note_hashes(scratch / "missing", kCensusEntryLimit, types)->empty());
  // The root alone holds ten entries, counting the ignored ones and the link, so a limit of 9 is
  // passed. The call then fails as a whole instead of returning a shortened list.
  EXPECT_EQ(collect_note_hashes(root, 9, types).error(), "It is too large to check: it holds more than 9 files and folders.");
  EXPECT_TRUE(collect_note_hashes(root, 15, types)) << "root 10 + a 1 + a b 1 = 12 entries met; ignored ones not entered";
}

TEST(UnsyncedFiles, GroupsTheFilesThatStayHere) {
  testing::ScratchFolder scratch;
  const fs::path root = scratch / "root";
  write_text(root / "a.md", "synced");
  write_text(root / "Photo.HEIC", "12345");
  write_text(root / "B.exe", "12");
  write_text(root / "a.exe", "12");
  write_text(root / "README", "r");
  write_text(root / ".gitignore", "g");
  write_text(root / ".DS_Store", "d");
  // 0xc3 opens a two-byte UTF-8 character, but "(" cannot continue one, so this four-byte note is
  // not valid text.
  write_text(root / "bad.md", "a\xc3(b");
  write_text(root / ".obsidian" / "x.exe", "x");
  write_text(root / ".context" / "y.exe", "y");
  fs::create_directory_symlink(root / ".obsidian", root / "junction");
  auto groups = list_unsynced_files(root);
  std::vector<std::string> shown;
  for (const auto& g : groups) {
    std::string line = g.kind + ":";
    for (const auto& f : g.files) line += " " + f.path + "=" + std::to_string(f.bytes);
    shown.push_back(line);
  }
  // Groups are sorted by kind. The extension is lowered for the group name (".heic") while the
  // path keeps its capitals. The link is listed itself with 0 bytes, and neither .DS_Store nor the
  // files in .obsidian and .context show up.
  EXPECT_EQ(shown, (std::vector<std::string>{".exe: B.exe=2 a.exe=2", ".heic: Photo.HEIC=5", "dot files: .gitignore=1",
                                             "files with no extension: README=1", "links: junction=0",
                                             "text files that are not UTF-8: bad.md=4"}));
  EXPECT_TRUE(list_unsynced_files(scratch / "missing").empty());
}

}  // namespace
}  // namespace tavlen::bring_in
