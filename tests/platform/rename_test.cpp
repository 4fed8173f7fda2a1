/*
 * Checks renames that must never replace what stands at the target, on files, folders and links,
 * and the kind and text of each failure. After a refusal the tests read the entries again, since
 * an error alone does not show that nothing was changed. The last test calls the fallback, which
 * moves by hard link, directly, because the file system under the scratch folder may never need
 * it.
 */
#include "platform/rename.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::platform {
namespace {

using tavlen::testing::read_text;
using tavlen::testing::ScratchFolder;
using tavlen::testing::write_text;

TEST(RenameNoReplace, MovesFilesAndFolders) {
  ScratchFolder dir;
  write_text(dir / "a.md", "note");
  write_text(dir / "folder/inside.md", "inner");
  ASSERT_TRUE(rename_no_replace(dir / "a.md", dir / "b.md"));
  ASSERT_TRUE(rename_no_replace(dir / "folder", dir / "moved"));
  EXPECT_EQ(read_text(dir / "b.md"), "note");
  EXPECT_EQ(read_text(dir / "moved/inside.md"), "inner");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.md"));
  EXPECT_FALSE(std::filesystem::exists(dir / "folder"));
}

// Whatever stands at the target, the rename is refused as "exists" and both entries stay.
TEST(RenameNoReplace, RefusesEveryKindOfExistingTarget) {
  enum class Target { File, EmptyFolder, FullFolder, DanglingLink };
  // A plain rename would succeed for some of these pairs: a file replaces a file or a link, and a
  // folder replaces an empty folder. Those pairs show that the target is really protected, while a
  // file onto a folder would fail anyway.
  for (bool source_is_folder : {false, true}) {
    for (Target target : {Target::File, Target::EmptyFolder, Target::FullFolder,
                          Target::DanglingLink}) {
      ScratchFolder dir;
      auto from = dir / "from";
      auto to = dir / "to";
      // For a folder the source is the folder from with x.md inside, which write_text makes along
      // with the file.
      if (source_is_folder) write_text(from / "x.md", "source"); else write_text(from, "source");
      if (target == Target::File) write_text(to, "target");
      if (target == Target::EmptyFolder) std::filesystem::create_directory(to);
      if (target == Target::FullFolder) write_text(to / "y.md", "target");
      if (target == Target::DanglingLink) std::filesystem::create_symlink(dir / "nowhere", to);

      auto result = rename_no_replace(from, to);
      SCOPED_TRACE(std::to_string(source_is_folder) + "/" + std::to_string(int(target)));
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, RenameFailure::Exists);
      EXPECT_EQ(result.error().message, "File exists (os error 17)");
      EXPECT_EQ(read_text(source_is_folder ? from / "x.md" : from), "source");
      if (target == Target::File) {
        EXPECT_EQ(read_text(to), "target");
      } else if (target == Target::FullFolder) {
        EXPECT_EQ(read_text(to / "y.md"), "target");
      } else if (target == Target::DanglingLink) {
        // is_symlink looks at the link itself; exists would follow it and answer false for a
        // dangling one.
        EXPECT_TRUE(std::filesystem::is_symlink(to));
      }
    }
  }
}

// A missing source must not be mistaken for a taken target, so it has a kind apart from Exists.
TEST(RenameNoReplace, AMissingSourceIsAnotherFailure) {
  ScratchFolder dir;
  auto result = rename_no_replace(dir / "gone", dir / "to");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, RenameFailure::Other);
  EXPECT_EQ(result.error().message, "No such file or directory (os error 2)");
}

TEST(RenameNoReplace, CrossDeviceReportsOtherDisk) {
  ScratchFolder dir;
  struct stat here {}, shm {};
  // The failure can only be brought about with two file systems, so the test is skipped where
  // /dev/shm is missing or has the same device number as the scratch folder.
  if (stat(dir.path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system: /dev/shm is missing or on the same device as "
                 << dir.path();
  }
  write_text(dir / "a.md", "note");
  // The process id keeps runs at the same time from using one name in the shared folder.
  std::filesystem::path away = "/dev/shm/tavlen-rename-" + std::to_string(getpid());
  auto result = rename_no_replace(dir / "a.md", away);
  // Comes before the checks because a failed ASSERT leaves the test at once, and a file moved
  // there by mistake would stay behind.
  std::filesystem::remove(away);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, RenameFailure::OtherDisk);
  EXPECT_EQ(result.error().message, "Invalid cross-device link (os error 18)");
  EXPECT_EQ(read_text(dir / "a.md"), "note");
}

// The fallback for file systems without no-replace renames.
TEST(RenameNoReplace, LinkFallbackMovesFilesAndLinksButNeverReplacesOrMovesFolders) {
  // With AT_FDCWD on both sides, full paths can be given where the function takes a folder
  // descriptor and a name.
  auto move_by_link = [](const std::filesystem::path& from, const std::filesystem::path& to) {
    return detail::move_file_by_link_at(AT_FDCWD, from.native(), AT_FDCWD, to.native());
  };
  ScratchFolder dir;
  write_text(dir / "a.md", "note");
  write_text(dir / "taken.md", "other");
  write_text(dir / "folder/x.md", "x");
  std::filesystem::create_symlink(dir / "a.md", dir / "link");

  // A hard link cannot be made over an existing name, so the target keeps its text and the source
  // is not removed.
  auto exists = move_by_link(dir / "a.md", dir / "taken.md");
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error().kind, RenameFailure::Exists);
  EXPECT_EQ(read_text(dir / "a.md"), "note");
  EXPECT_EQ(read_text(dir / "taken.md"), "other");

  ASSERT_TRUE(move_by_link(dir / "a.md", dir / "b.md"));
  EXPECT_EQ(read_text(dir / "b.md"), "note");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.md"));

  // Moving a.md above left this link dangling. The move has to act on the link itself, since
  // following it would find no file.
  ASSERT_TRUE(move_by_link(dir / "link", dir / "link2"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link2"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));

  // A folder cannot be moved by hard link; it is refused as an invalid argument and keeps its
  // contents.
  auto folder = move_by_link(dir / "folder", dir / "folder2");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "Invalid argument (os error 22)");
  EXPECT_EQ(read_text(dir / "folder/x.md"), "x");
}

}  // namespace
}  // namespace tavlen::platform
