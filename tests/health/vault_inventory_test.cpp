// The channel's file inventory on a real folder and index: the classing of files, what the walk
// leaves out, and the rule that places a document at its note path.
#include "health/vault_inventory.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "health/health_channel.h"

namespace tavlen::health {
namespace {

using Paths = std::vector<std::string>;

// Sorts the paths, because a folder listing has no order to rely on.
Paths paths(const std::vector<InventoryFile>& files) {
  Paths out;
  for (const InventoryFile& f : files) out.push_back(f.path);
  std::sort(out.begin(), out.end());
  return out;
}

class Inventory : public fixture::HealthChannel {};

TEST_F(Inventory, ClassesFilesByTheNotesTableAndTheTopAttachmentsFolder) {
  note("n1", "Ideas/a.md", "x");
  // The notes table is asked before the folder, so an indexed file under `attachments` is a note
  // and not an attachment.
  note("n2", "attachments/inside.md", "y");
  row("n3", "missing.md", "", 0);
  row("n4", "Other/B.md", "", 0);
  // The row says `Other/B.md`. Paths are matched with case, so this file stays among the other
  // files.
  file("other/b.md", "case differs");
  file("attachments/x.png", "p");
  file("attachments/sub/y.pdf", "p");
  // Only the top-level `attachments` folder counts; the same name deeper down holds other files.
  file("docs/attachments/x.png", "p");
  file("attachments.png", "starts like the folder");
  file("loose.md", "unindexed");
  // The ignored names apply to files as well as folders: `deep/build` and `deep/target` are plain
  // files here. Their parent `deep` is still listed as a folder.
  for (const char* ignored : {".gitignore", "deep/build", "deep/target", "dist/in.md", "node_modules/m.js", ".obsidian/x"}) {
    file(ignored, "left out");
  }
  // A file whose name holds a backslash is in none of the lists.
  file("bad\\name.md", "unaddressable");
  // Links are neither followed nor listed, so `Ideas/a.md` is not counted a second time through
  // `linked`.
  std::filesystem::create_directory_symlink(channel.path("Ideas"), channel.path("linked"));
  std::filesystem::create_symlink(channel.path("loose.md"), channel.path("linked.md"));

  auto inv = collect_vault_inventory(channel.root(), c());
  ASSERT_TRUE(inv) << inv.error();
  EXPECT_EQ(paths(inv->notes), (Paths{"Ideas/a.md", "attachments/inside.md"}));
  EXPECT_EQ(paths(inv->attachments), (Paths{"attachments/sub/y.pdf", "attachments/x.png"}));
  EXPECT_EQ(paths(inv->other_files), (Paths{"attachments.png", "docs/attachments/x.png", "loose.md", "other/b.md"}));
  Paths folders = inv->folders;
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (Paths{"Ideas", "attachments", "attachments/sub", "deep", "docs", "docs/attachments", "other"}));
  // Rows without a file are kept, and the maps can still place their documents.
  EXPECT_EQ(inv->note_rows.size(), 4u);
  EXPECT_EQ(inv->path_by_id.at("n3"), "missing.md");
  EXPECT_EQ(inv->id_by_path.at("Other/B.md"), "n4");
}

TEST_F(Inventory, SizesAndTimesComeFromTheListing) {
  note("n", "a.md", "12345");
  file("old.png", "x");
  // Set in nanoseconds, this is ten seconds before the epoch; the inventory gives such times as 0.
  fixture::set_write_time(channel.path("old.png"), -10'000'000'000);
  // Nanoseconds are cut down to milliseconds, not rounded, so the result ends in 999 and does not
  // reach the next second. The time is set after the note is written, as writing would replace it.
  fixture::set_write_time(channel.path("a.md"), 1'700'000'000'999'999'999);
  auto inv = collect_vault_inventory(channel.root(), c());
  ASSERT_TRUE(inv) << inv.error();
  ASSERT_EQ(inv->notes.size(), 1u);
  EXPECT_EQ(inv->notes[0].size, 5);
  EXPECT_EQ(inv->notes[0].mtime, 1'700'000'000'999);
  ASSERT_EQ(inv->other_files.size(), 1u);
  EXPECT_EQ(inv->other_files[0].mtime, 0);
}

TEST_F(Inventory, AnEmptyTableMakesNoNoteAndADocumentIsPlacedByTheTableFirst) {
  file("a.md", "x");
  auto inv = collect_vault_inventory(channel.root(), c());
  ASSERT_TRUE(inv);
  // The file is Markdown, but without a table row it is not a note.
  EXPECT_TRUE(inv->notes.empty());
  EXPECT_EQ(paths(inv->other_files), (Paths{"a.md"}));

  row("d", "table.md", "", 0);
  // The inventory is a snapshot, so it has to be collected again to see the new row.
  inv = collect_vault_inventory(channel.root(), c());
  ASSERT_TRUE(inv);
  LiveDocs live{{"d", "live.md"}, {"l", "only-live.md"}};
  // Both sources know `d`, and the table's path wins over the live one. The live map is used only
  // for an id that the table lacks.
  EXPECT_EQ(find_inventory_entry("d", *inv, live), "table.md");
  EXPECT_EQ(find_inventory_entry("l", *inv, live), "only-live.md");
  EXPECT_EQ(find_inventory_entry("none", *inv, live), std::nullopt);
}

}  // namespace
}  // namespace tavlen::health
