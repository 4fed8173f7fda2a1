#include "vaults/folder_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/child_process.h"
#include "support/file_rights.h"
#include "support/scratch_folder.h"

namespace tavlen::vaults {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ScratchFolder;

// What the disk shows decides; a folder whose parent may not be looked into, as a user without
// the rights, cannot be told.
TEST(FolderPresenceTest, AnswersUnknownWhereTheParentCannotBeLookedInto) {
  ScratchFolder dir;
  const fs::path locked = dir / "locked";
  fs::create_directories(locked / "inside");
  std::ofstream(dir / "file") << "x";
  fs::permissions(locked, fs::perms::none);
  ChildProcess child(
      [&] {
        if (!testing::give_up_rights_override()) return (void)std::puts("no rights to give up");
        std::string line;
        for (const fs::path& p : {locked / "inside", locked / "gone", dir / "file", dir / "gone", dir.path()}) {
          line += std::string(folder_presence(p)) + " ";
        }
        std::puts(line.c_str());
      },
      {.output = true});
  const std::optional<std::string> answer = child.read_line();
  child.wait();
  ASSERT_TRUE(answer);
  if (*answer == "no rights to give up") GTEST_SKIP() << *answer;
  EXPECT_EQ(*answer, "unknown unknown missing missing present ");
}

}  // namespace
}  // namespace tavlen::vaults
