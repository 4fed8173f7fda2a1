/*
 * Checks how channel folders are found on disk and how a `.context` folder is judged. The walk
 * tests build real trees and compare the list that find_channel_folders returns, including the
 * sentinel that closes it when the walk was not complete. The last test looks at single contexts:
 * is_app_context decides from the files in the folder, and context_belongs_to decides from a
 * parsed record and a channel's id.
 */
#include "vaults/channel_folder_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "json/reader.h"
#include "support/scratch_folder.h"
#include "vaults/channel_folder_guards.h"
#include "vaults/delete_vault.h"

namespace tavlen::vaults {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using testing::ScratchFolder;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // The stream is a temporary, so the text is flushed and the file closed before the walk starts.
  std::ofstream(file) << text;
}

bool has_sentinel(const std::vector<fs::path>& list) {
  // The sentinel counts only as the last entry. The test for an empty list must come first,
  // because back() needs an element.
  return !list.empty() && list.back().filename().native() == kWalkSentinelName;
}

TEST(FindChannelFoldersTest, FindsChannelsByTheirContextAndKeepsKnownPathsButTheRoot) {
  ScratchFolder dir;
  const fs::path root = dir / "root";
  write(root / "indexed/.context/index.sqlite", "");
  write(root / "synced/.context/config.json", R"({"serverVaultId":"v1"})");
  // An empty `detachedFrom` string still marks a channel, while null in the next record does not,
  // so `plain` is missing from the expected list.
  write(root / "detached/.context/config.json", R"({"serverVaultId":"","detachedFrom":""})");
  write(root / "plain/.context/config.json", R"({"serverVaultId":"","detachedFrom":null})");
  write(root / "node_modules/.context/index.sqlite", "");    // tested, not entered
  write(root / "node_modules/pkg/.context/index.sqlite", "");
  write(root / "indexed/nested/.context/index.sqlite", "");  // channels inside channels count
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", root / "linked");
  write(dir / "elsewhere/.context/index.sqlite", "");        // only behind a link: not walked
  fs::create_directories(root / "via-link");
  fs::create_directory_symlink(dir / "elsewhere/.context", root / "via-link/.context");

  // The root is in the known list and, spelled `root/.`, in the third argument, and is left out of
  // the result. `known` was never made on disk and is kept all the same.
  auto found = find_channel_folders(root, {root, dir / "known"}, {root / "."}, 1000);
  // The known path comes first. The walked folders after it have no fixed order, so they alone are
  // sorted.
  std::sort(found.begin() + 1, found.end());
  const std::vector<fs::path> expected = {dir / "known",           root / "detached", root / "indexed",
                                          root / "indexed/nested", root / "node_modules", root / "synced",
                                          root / "via-link"};
  EXPECT_EQ(found, expected);
}

TEST(FindChannelFoldersTest, AnUnfinishedWalkEndsWithTheSentinel) {
  ScratchFolder dir;
  const fs::path root = dir / "root";
  // The entries are a, b, c and c/d: a limit of 4 covers them and a limit of 3 does not.
  for (const char* name : {"a", "b", "c/d"}) fs::create_directories(root / name);  // four entries
  EXPECT_FALSE(has_sentinel(find_channel_folders(root, {}, {}, 4)));
  EXPECT_TRUE(has_sentinel(find_channel_folders(root, {}, {}, 3)));
  // A root that can't be walked counts as unfinished, not as empty: the known path is kept and the
  // sentinel is placed under the missing root.
  const auto missing = find_channel_folders(dir / "gone", {dir / "known"}, {}, 1000);
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing.front(), dir / "known");
  EXPECT_EQ(missing.back().parent_path(), dir / "gone");
  EXPECT_TRUE(has_sentinel(missing));
}

TEST(ContextRecordTest, TellsWhatMadeAContextAndWhichChannelItBelongsTo) {
  ScratchFolder dir;
  struct Made {
    const char* config;  // null: no config.json
    // A view, because the SQLite header ends in a zero byte, where a plain C string would stop.
    // The `sv` literal carries the length past it.
    std::string_view index;  // empty: no index.sqlite
    bool made_here;
  } made[] = {
      {"{}", {}, true},
      {R"({"pushed":[]})", {}, true},
      {R"({"unrelated":1})", {}, false},
      {"[1]", "SQLite format 3\0tail"sv, true},  // the header alone decides then
      {nullptr, "SQLite format 2"sv, false},
      {"not json", {}, false},
  };
  int n = 0;
  for (const auto& m : made) {
    const fs::path context = dir / std::to_string(n++) / ".context";
    fs::create_directories(context);
    if (m.config) write(context / "config.json", m.config);
    if (!m.index.empty()) std::ofstream(context / "index.sqlite") << m.index;
    EXPECT_EQ(is_app_context(context), m.made_here) << (m.config ? m.config : "-");
  }
  // Folder 0 holds `{}`, which was accepted above, so the link alone causes the refusal.
  fs::create_directory_symlink(dir / "0/.context", dir / "linked");
  EXPECT_FALSE(is_app_context(dir / "linked"));

  // A current id decides by itself, and the id under `detachedFrom` is used when the current one
  // is empty or null. Another id, or a number in its place, shuts the detached one out.
  struct Belongs {
    const char* record;
    bool belongs;
  } records[] = {
      {R"({"serverVaultId":"v1"})", true},
      {R"({"serverVaultId":"V1"})", false},
      {R"({"serverVaultId":"other","detachedFrom":{"vaultId":"v1"}})", false},
      {R"({"serverVaultId":"","detachedFrom":{"vaultId":"v1"}})", true},
      {R"({"serverVaultId":null,"detachedFrom":{"vaultId":"v1"}})", true},
      {R"({"detachedFrom":{"vaultId":"v2"}})", false},
      {R"({"serverVaultId":7,"detachedFrom":{"vaultId":"v1"}})", false},
      {R"({"detachedFrom":"v1"})", false},
  };
  for (const auto& r : records) {
    EXPECT_EQ(context_belongs_to(*json::parse(r.record), "v1"), r.belongs) << r.record;
  }
}

}  // namespace
}  // namespace tavlen::vaults
