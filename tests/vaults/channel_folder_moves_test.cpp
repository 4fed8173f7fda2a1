#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "core/settings.h"
#include "support/scratch_folder.h"
#include "vaults/opening_fixture.h"
#include "vaults/channel_folder_guards.h"
#include "vaults/channel_folder_search.h"
#include "vaults/current_links.h"
#include "vaults/move_vault_folder.h"
#include "vaults/rename_vault_folder.h"
#include "vaults/vaults_root_settings.h"

namespace tavlen::vaults {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

void put_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

bool entry_present(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

TEST(NumberedFolderNameTest, CutsToFitOnACharacterBoundaryAndStripsTheEnd) {
  const std::string long_ascii(255, 'a');
  const std::string long_wide = std::string(252, 'a') + "\xC3\xA9";  // 254 bytes, é across the cut
  const struct {
    std::string name;
    int n;
    std::string expected;
  } cases[] = {
      {"Notes", 2, "Notes 2"},
      {"Notes", 99, "Notes 99"},
      {long_ascii, 2, std::string(253, 'a') + " 2"},
      {long_wide, 2, std::string(252, 'a') + " 2"},
      {"Trip. ", 3, "Trip 3"},
      {"Ends\xE3\x80\x80.", 4, "Ends 4"},  // an ideographic space is white space too
      {". . .", 2, "Vault 2"},
  };
  for (const auto& c : cases) {
    const std::string made = numbered_folder_name(c.name, c.n);
    EXPECT_EQ(made, c.expected) << c.name.substr(0, 20);
    EXPECT_LE(made.size(), 255u);
  }
}

TEST(FolderRenamePathsTest, TakenTargetsAndCaseOnlyRenames) {
  ScratchFolder dir;
  const fs::path old_folder = dir / "Old";
  fs::create_directories(old_folder);
  fs::create_directories(dir / "Other");
  fs::create_directory_symlink(old_folder, dir / "Link");
  EXPECT_FALSE(rename_target_taken(dir / "Free", old_folder));
  EXPECT_TRUE(rename_target_taken(dir / "Other", old_folder));
  EXPECT_TRUE(rename_target_taken(dir / "Link", old_folder));  // a link is taken, even to the folder itself
  EXPECT_FALSE(rename_target_taken(dir / "Old/", old_folder));
  // On a case-sensitive disk only a path to the folder itself is a case-only rename.
  EXPECT_TRUE(is_case_only_rename(dir / "Old/", old_folder));
  EXPECT_FALSE(is_case_only_rename(dir / "old", old_folder));
  EXPECT_FALSE(is_case_only_rename(dir / "Other", old_folder));
  EXPECT_FALSE(is_case_only_rename(dir / "Link", old_folder));
  EXPECT_TRUE(same_folder_path(dir / "Old//", old_folder));
  EXPECT_FALSE(same_folder_path(dir / "Older", old_folder));
}

TEST(MoveChecksTest, HiddenComponentsAndListedChannels) {
  EXPECT_TRUE(has_hidden_component("/home/me/.config/notes"));
  EXPECT_FALSE(has_hidden_component("/home/me/./notes/../x"));
  EXPECT_FALSE(has_hidden_component("/home/me/notes"));
  ScratchFolder dir;
  fs::create_directories(dir / "Channel/Inside");
  const std::vector<fs::path> listed{dir / "Channel", dir / "Walked" / std::string(kWalkSentinelName)};
  EXPECT_TRUE(inside_listed_channel_folder(dir / "Channel/Inside", listed));
  EXPECT_TRUE(inside_listed_channel_folder(dir / "Channel", listed));
  EXPECT_FALSE(inside_listed_channel_folder(dir / "Channels", listed));
  EXPECT_FALSE(inside_listed_channel_folder(dir / "Walked", listed));  // the sentinel is no channel
  put_file(dir / "Channel/.context/index.sqlite", "");
  EXPECT_TRUE(inside_channel_folder_on_disk(dir / "Channel/Inside"));
  EXPECT_FALSE(inside_channel_folder_on_disk(dir.path()));
}

TEST(MoveChecksTest, OtherDiskFailuresHaveTheirOwnText) {
  EXPECT_EQ(refuse_other_disk({platform::RenameFailure::OtherDisk, "Invalid cross-device link (os error 18)"}),
            "That folder is on another disk. A channel's folder can only be moved to a folder on the same disk.");
  EXPECT_EQ(refuse_other_disk({platform::RenameFailure::Other, "Permission denied (os error 13)"}),
            "The folder could not be moved (Permission denied (os error 13)).");
}

using FollowFolderTest = testing::OpeningTest;

// Rows inside the folder follow it by whole components; only the row of the folder itself takes
// the new name.
TEST_F(FollowFolderTest, RecentRowsAndTheLastChannelFollowTheFolder) {
  auto config = core::read_app_config(app_->state.settings);
  config.recent_vaults = {{"/v/Old", "Old", 1}, {"/v/Old/Sub", "Sub", 2}, {"/v/Older", "Older", 3}};
  config.last_vault = "/v/Old/Sub";
  ASSERT_TRUE(core::save_app_config(app_->state.settings, config));
  follow_folder_in_settings(app_->state.settings, "/v/Old", "/w/New");
  const auto after = core::read_app_config(app_->state.settings);
  EXPECT_EQ(after.recent_vaults, (std::vector<records::RecentVault>{
                                     {"/w/New", "New", 1}, {"/w/New/Sub", "Sub", 2}, {"/v/Older", "Older", 3}}));
  EXPECT_EQ(after.last_vault, "/w/New/Sub");
}

// A vaults root, an earlier root and a workspace folder, with `current` entries of every kind.
TEST(CurrentLinksTest, RemovesOnlyTheLinksARootOrAKnownChannelAllows) {
  ScratchFolder dir;
  const fs::path root = dir / "Root";
  const fs::path earlier = dir / "Earlier";
  const fs::path work = dir / "Work";
  const fs::path known = work / "Team";
  const fs::path bare = dir / "Bare";                  // known, but no `.context`
  const fs::path linked_context = dir / "LinkedContext";  // known, `.context` is a link
  put_file(known / ".context/config.json", "{}");
  put_file(dir / "Stray/.context/config.json", "{}");
  fs::create_directories(bare);
  fs::create_directories(linked_context);
  fs::create_directory_symlink(known / ".context", linked_context / ".context");
  fs::create_directories(root / "Sub");
  fs::create_directories(earlier);
  put_file(dir / "file.txt", "x");

  fs::create_directory_symlink(dir / "nowhere", root / "current");              // dangling in a root: goes
  fs::create_directory_symlink(known, earlier / "current");                    // channel in a root: goes
  fs::create_directory_symlink(known, known / "current");                      // a channel's own link: goes
  fs::create_directory_symlink(dir / "Stray", work / "current");               // not known: stays
  fs::create_directory_symlink(bare, root / "Sub" / "current");                // known without .context: stays
  fs::create_directories(linked_context / "x");
  fs::create_directory_symlink(linked_context, dir / "Stray" / "current");     // .context a link: stays
  put_file(dir / "Earlier2/current/keep.md", "kept");                              // a real folder: stays
  fs::create_directories(dir / "Earlier3");
  fs::create_symlink(dir / "file.txt", dir / "Earlier3" / "current");          // a root's link to a file: stays
  fs::create_directories(dir / "Earlier4/Plain");
  fs::create_directory_symlink(dir / "Earlier4/Plain", dir / "Earlier4" / "current");  // to no channel: stays

  const std::vector<fs::path> roots{root, earlier, dir / "Earlier2", dir / "Earlier3", dir / "Earlier4"};
  std::vector<fs::path> folders = roots;
  folders.insert(folders.end(), {work, dir / "Stray", root});  // the root twice: looked at once
  const std::vector<fs::path> known_list{known, bare, linked_context};
  const auto removed = handle_current_links(folders, known_list, roots);
  EXPECT_EQ(removed, (std::vector<fs::path>{earlier / "current", root / "current", known / "current"}));
  EXPECT_FALSE(entry_present(root / "current"));
  EXPECT_TRUE(entry_present(root / "Sub/current"));
  EXPECT_TRUE(entry_present(work / "current"));
  EXPECT_TRUE(entry_present(dir / "Stray/current"));
  EXPECT_TRUE(entry_present(dir / "Earlier2/current/keep.md"));
  EXPECT_TRUE(entry_present(dir / "Earlier3/current"));
  EXPECT_TRUE(entry_present(dir / "Earlier4/current"));
  EXPECT_TRUE(entry_present(known / ".context/config.json"));
  EXPECT_TRUE(handle_current_links(folders, known_list, roots).empty());
}

// The walk's limit counts every entry: a tree of exactly the limit is answered whole, one more
// entry ends it with the sentinel.
TEST(ChannelWalkLimitTest, TheLimitItselfIsWholeAndOneMoreIsNot) {
  ScratchFolder dir;
  const fs::path root = dir / "root";
  put_file(root / "a/.context/index.sqlite", "");  // two entries: a, a/.context (a hidden folder is not entered)
  const fs::path many = root / "many";           // the third
  fs::create_directories(many);
  const int files = static_cast<int>(kChannelWalkLimit) - 3;
  const int folder = ::open(many.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  for (int i = 0; i < files; ++i) {
    const std::string name = std::to_string(i);
    const int file = ::openat(folder, name.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
  }
  const auto whole = find_channel_folders(root, {}, {}, kChannelWalkLimit);
  EXPECT_EQ(whole, std::vector<fs::path>{root / "a"});
  const int extra = ::openat(folder, "extra", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(extra, 0);
  ::close(extra);
  ::close(folder);
  const auto cut = find_channel_folders(root, {}, {}, kChannelWalkLimit);
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut.back(), root / std::string(kWalkSentinelName));
}

}  // namespace
}  // namespace tavlen::vaults
