/*
 * Checks the byte count of a folder that is to be copied: hidden and ignored folders count, links
 * do not. A missing folder, a path that is a file and a subfolder that cannot be read add nothing
 * instead of raising an error.
 */
#include "bring_in/folder_size.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/file_rights.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::bring_in {
namespace {
namespace fs = std::filesystem;
using testing::write_text;

TEST(FolderSize, CountsEveryFileButNeverFollowsALink) {
  testing::ScratchFolder scratch;
  const fs::path root = scratch / "root";
  write_text(root / "a.md", "12345");
  write_text(root / ".obsidian" / "app.json", "12");
  write_text(root / ".git" / "HEAD", "123");
  write_text(root / "node_modules" / "p" / "x.js", "1234");
  write_text(root / ".hidden", "1");
  write_text(scratch / "big" / "file", std::string(1000, 'x'));
  fs::create_directory_symlink(scratch / "big", root / "junction");
  fs::create_symlink(scratch / "big" / "file", root / "file-link");
  // 5 + 2 + 3 + 4 + 1 = 15. Following either link would add 1000.
  EXPECT_EQ(copy_size_of(root), 15u);

  fs::create_directories(scratch / "empty");
  EXPECT_EQ(copy_size_of(scratch / "empty"), 0u);
  EXPECT_EQ(copy_size_of(scratch / "missing"), 0u);
  EXPECT_EQ(copy_size_of(root / "a.md"), 0u);
}

TEST(FolderSize, AnUnreadableSubfolderAddsNothing) {
  testing::ScratchFolder scratch;
  write_text(scratch / "root" / "a.md", "12345");
  write_text(scratch / "root" / "shut" / "b.md", "123");
  fs::permissions(scratch / "root" / "shut", fs::perms::none);
  // Root passes by file rights: the walk runs in a child that has given that up.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 2 means the rights could not be given up, 1 a wrong size. `_exit` ends the child
    // without running the destructor of `scratch`, which belongs to the parent.
    if (!testing::give_up_rights_override()) _exit(2);
    _exit(copy_size_of(scratch / "root") == 5 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace tavlen::bring_in
