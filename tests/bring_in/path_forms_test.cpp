/*
 * Checks that refuse_own_computer_folder turns away a folder that is, or that holds, one of the
 * person's own folders, and lets a folder inside one pass. The tests build a home or a drive in a
 * scratch folder and hand it in, while guards set the OneDrive variables so that the machine's
 * real values play no part. The opening words of the text tell the two refusals apart.
 */
#include "bring_in/path_forms.h"

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

namespace tavlen::bring_in {
namespace {
namespace fs = std::filesystem;

const std::string kIs = "That is one of your computer's own folders (";
const std::string kHolds = "That holds one of your computer's own folders (";

TEST(OwnComputerFolders, FirstExistingOwnFolderInListOrderWins) {
  testing::ScratchFolder scratch;
  testing::EnvGuard a("OneDrive", nullptr), b("OneDriveConsumer", nullptr), c("OneDriveCommercial", nullptr);
  const fs::path home = fs::canonical(scratch.path()) / "home";
  for (const char* name : {"Documents", "Downloads", "Music"}) fs::create_directories(home / name);
  fs::create_directories(home / "Documents" / "inner");
  // Home holds all three, and Downloads is named, so the order isn't alphabetical, which would
  // give Documents.
  EXPECT_EQ(refuse_own_computer_folder(home, home)->rfind(kHolds + "Downloads)", 0), 0u);
  EXPECT_EQ(refuse_own_computer_folder(home / "Documents", home)->rfind(kIs + "Documents)", 0), 0u);
  EXPECT_FALSE(refuse_own_computer_folder(home / "Documents" / "inner", home).has_value());
  EXPECT_FALSE(refuse_own_computer_folder(home, std::nullopt).has_value());
  fs::remove(home / "Downloads");
  EXPECT_EQ(*refuse_own_computer_folder(home, home),
            kHolds + "Documents), so it can't be turned into a channel. Pick a smaller folder instead.");
}

TEST(OwnComputerFolders, OneDriveFoldersFromTheVariables) {
  testing::ScratchFolder scratch;
  const fs::path drive = fs::canonical(scratch.path()) / "OneDrive";
  fs::create_directories(drive / "Pictures");
  // The blank value and the drive named twice must leave the result unchanged.
  testing::EnvGuard a("OneDrive", drive.c_str()), b("OneDriveConsumer", "   "),
      c("OneDriveCommercial", drive.c_str());
  EXPECT_EQ(*refuse_own_computer_folder(drive / "Pictures", scratch / "nohome"),
            kIs + "Pictures), so it can't be turned into a channel. Pick a folder inside it instead.");
  EXPECT_EQ(refuse_own_computer_folder(drive, scratch / "nohome")->rfind(kHolds + "Pictures)", 0), 0u);
}

}  // namespace
}  // namespace tavlen::bring_in
