#include "platform/trash.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::platform {
namespace {

using tavlen::testing::read_text;
using tavlen::testing::ScratchFolder;
using tavlen::testing::write_text;

// The trash and the trashed folder sit under one temporary root, so GIO takes the home trash
// of $XDG_DATA_HOME (it does for files on the same file system) and the user's trash is untouched.
TEST(Trash, PutsAFolderIntoTheFreedesktopTrashWithItsRecord) {
  ScratchFolder root;
  std::filesystem::create_directories(root / "data");
  tavlen::testing::EnvGuard data("XDG_DATA_HOME", (root / "data").c_str());
  tavlen::testing::EnvGuard home("HOME", root.path().c_str());
  write_text(root / "notes/Plans/a.md", "first");
  std::filesystem::create_symlink(root / "notes/Plans/a.md", root / "notes/Plans/link");

  ASSERT_TRUE(move_to_trash(root / "notes/Plans")) << "trash refused";

  EXPECT_FALSE(std::filesystem::exists(root / "notes/Plans"));
  auto files = root / "data/Trash/files";
  EXPECT_EQ(read_text(files / "Plans/a.md"), "first");
  EXPECT_TRUE(std::filesystem::is_symlink(files / "Plans/link"));
  std::string info = read_text(root / "data/Trash/info/Plans.trashinfo");
  EXPECT_TRUE(info.starts_with("[Trash Info]\n")) << info;
  EXPECT_NE(info.find("Path=" + (root / "notes/Plans").native() + "\n"), std::string::npos)
      << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;

  auto missing = move_to_trash(root / "notes/never-there");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
  EXPECT_EQ(missing.error().find('\n'), std::string::npos);
}

}  // namespace
}  // namespace tavlen::platform
