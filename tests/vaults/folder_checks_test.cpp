#include "vaults/folder_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/file_rights.h"
#include "support/scratch_folder.h"

namespace tavlen::vaults {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// What the disk shows decides; a folder whose parent may not be looked into, as a user without
// the rights, cannot be told.
TEST(FolderPresenceTest, AnswersUnknownWhereTheParentCannotBeLookedInto) {
  ScratchFolder dir;
  const fs::path locked = dir / "locked";
  fs::create_directories(locked / "inside");
  std::ofstream(dir / "file") << "x";
  fs::permissions(locked, fs::perms::none);
  auto answer = testing::answer_without_rights_override([&] {
    std::string line;
    for (const fs::path& p : {locked / "inside", locked / "gone", dir / "file", dir / "gone", dir.path()}) {
      line += std::string(folder_presence(p)) + " ";
    }
    return line;
  });
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "unknown unknown missing missing present ");
}

}  // namespace
}  // namespace tavlen::vaults
