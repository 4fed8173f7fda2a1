/*
 * Checks where SettingsFolder puts `config.json`: in the settings folder if that can be used, else
 * in the local app-data folder, else nowhere, with an error. The tests block a place by writing a
 * plain file where its folder should be, then compare the answer of locate() with the paths and
 * log lines of SettingsEnv. A place once found stays fixed for the life of the object, while a
 * failure is not kept, so several tests call locate() twice on one object.
 */
#include "core/settings_folder.h"

#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/settings_env.h"

namespace tavlen::core {
namespace {

using testing::SettingsEnv;

TEST(SettingsFolder, RoamingFolderIsCreatedProbedAndFixed) {
  SettingsEnv env;
  SettingsFolder folder;
  auto located = folder.locate();
  ASSERT_TRUE(located) << located.error();
  EXPECT_EQ(*located, env.config_file());
  EXPECT_TRUE(std::filesystem::is_directory(env.settings_folder()));
  EXPECT_FALSE(std::filesystem::exists(env.settings_folder() / ".write-test"));
  EXPECT_TRUE(env.lines_with("[config]").empty());

  // Fixed: the folder going away later changes nothing.
  std::filesystem::remove_all(env.settings_folder());
  // A second probe would create the folder again, so its absence after this call shows that the
  // answer came from the kept result.
  EXPECT_EQ(*folder.locate(), env.config_file());
  EXPECT_FALSE(std::filesystem::exists(env.settings_folder()));
}

TEST(SettingsFolder, FileInTheWayFallsBackToLocalFolderOnce) {
  SettingsEnv env;
  testing::write_text(env.settings_folder(), "not a folder");
  SettingsFolder folder;
  auto located = folder.locate();
  ASSERT_TRUE(located) << located.error();
  EXPECT_EQ(*located, env.local_folder() / "config.json");
  EXPECT_EQ(env.lines_with("[config] the settings folder is unusable (Couldn't create the settings folder ").size(), 1u);
  EXPECT_EQ(env.lines_with("falling back to the local app-data folder").size(), 1u);
  EXPECT_EQ(env.lines_with("[config] using the fallback settings folder ").size(), 1u);

  // Counted after the first locate(), so an equal count later means the second call neither probed
  // nor warned again.
  std::size_t lines = env.log().lines().size();
  EXPECT_EQ(*folder.locate(), env.local_folder() / "config.json");
  EXPECT_EQ(env.log().lines().size(), lines);
}

TEST(SettingsFolder, BothPlacesUnusableJoinsReasonsAndRetriesLater) {
  SettingsEnv env;
  testing::write_text(env.settings_folder(), "x");
  testing::write_text(env.local_folder(), "x");
  SettingsFolder folder;
  auto located = folder.locate();
  ASSERT_FALSE(located);
  EXPECT_TRUE(located.error().starts_with("Couldn't create the settings folder " + env.settings_folder().string()))
      << located.error();
  EXPECT_NE(located.error().find(" — and the fallback failed too: Couldn't create the settings folder " +
                                 env.local_folder().string()),
            std::string::npos)
      << located.error();

  // Only the first place is freed. The local folder is still blocked, so success here must come
  // from trying the settings folder again.
  std::filesystem::remove(env.settings_folder());
  EXPECT_EQ(*folder.locate(), env.config_file());
}

TEST(SettingsFolder, ResolverFailuresAreWordedAsSuch) {
  SettingsEnv env;
  auto fails = [] { return std::expected<std::filesystem::path, std::string>(std::unexpected("no HOME")); };
  SettingsFolder neither({fails, fails});
  auto located = neither.locate();
  ASSERT_FALSE(located);
  // When both places cannot even be named, the error holds the local reason alone. The reason for
  // the settings folder is found only in the log line checked next.
  EXPECT_EQ(located.error(), "Couldn't locate the local app-data folder: no HOME");
  EXPECT_EQ(env.lines_with("[config] the settings folder is unusable (Couldn't locate the settings folder: no HOME)").size(), 1u);

  SettingsFolder local_only({fails, [&] { return std::expected<std::filesystem::path, std::string>(env.local_folder()); }});
  EXPECT_EQ(*local_only.locate(), env.local_folder() / "config.json");
}

}  // namespace
}  // namespace tavlen::core
