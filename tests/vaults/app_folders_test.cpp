#include "vaults/app_folders.h"

#include <gtest/gtest.h>

#include "support/settings_env.h"

namespace tavlen::vaults {
namespace {

TEST(AppFolders, CandidatesFollowTheXdgFoldersAndRepeatsAreDropped) {
  testing::SettingsEnv env;
  const auto roaming = env.root() / "config" / "com.orvek.tavlen";
  const auto local = env.root() / "data" / "com.orvek.tavlen";
  const auto cache = env.root() / "cache" / "com.orvek.tavlen";

  // Settings folder in the roaming place: it and its repeats count once.
  EXPECT_EQ(collect_app_own_folders(app_folder_candidates(roaming.string() + "/")),
            (std::vector<std::filesystem::path>{roaming.string() + "/", local, cache, local / "logs"}));
  // Fallback settings folder, and none.
  EXPECT_EQ(collect_app_own_folders(app_folder_candidates(local)),
            (std::vector<std::filesystem::path>{local, roaming, cache, local / "logs"}));
  EXPECT_EQ(collect_app_own_folders(app_folder_candidates(std::nullopt)),
            (std::vector<std::filesystem::path>{roaming, local, cache, local / "logs"}));
  // Absent candidates are skipped; order is first seen.
  EXPECT_EQ(collect_app_own_folders({std::nullopt, "/b", "/a", "/b/", std::nullopt, "/a/./"}),
            (std::vector<std::filesystem::path>{"/b", "/a"}));
}

}  // namespace
}  // namespace tavlen::vaults
