/*
 * Checks how channels opened in the background share one registry with the foreground channel. An
 * entry stays registered while it is in the foreground or carries the background mark, and goes
 * when it has neither. Its epoch is given at registration and survives promotion, a further open
 * and the loss of the mark. Calls find the foreground channel by default and a background one only
 * by key and epoch together, and file scopes are granted by foreground opens alone.
 */
#include "vaults/background_vaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vaults/open_vault.h"
#include "vaults/opening_fixture.h"
#include "vaults/registry.h"
#include "vaults/scope_grants.h"
#include "vaults/vault_guard.h"
#include "vaults/vault_state.h"

namespace tavlen::vaults {
namespace {

namespace fs = std::filesystem;

class BackgroundVaultTest : public testing::OpeningTest {
 protected:
  // Uses the registry of the same app that open_foreground_vault works on, so both kinds of open
  // act on the same entries and draw epochs from the same counter.
  std::expected<BackgroundVault, std::string> open_background(const std::string& path) {
    return register_background_vault(registry(), app_->state, path, vaults::vault_state(*app_).vault_events);
  }
};

TEST_F(BackgroundVaultTest, ABackgroundChannelIsReachedOnlyByItsKeyAndPinnedEpoch) {
  const std::string front = folder("Front");
  const std::string back = folder("Back");
  auto opened = open_foreground_vault(*app_, front);
  ASSERT_TRUE(opened) << opened.error();
  auto held = open_background(back);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(held->path, back);
  // Each new registration takes the next epoch, whichever way it is opened.
  EXPECT_EQ(held->epoch, opened->epoch + 1);
  EXPECT_FALSE(scopes_allow(fs::path(held->key) / "x.md"));  // only foreground opens grant scopes

  // The foreground keeps its slot and epoch; the background channel needs its key and its epoch.
  EXPECT_EQ(get_vault_epoch(registry()), opened->epoch);
  // With neither key nor epoch, the call goes to the foreground channel.
  EXPECT_EQ(resolve_target_vault(registry(), std::nullopt, std::nullopt)->root, front);
  // The key alone is not enough: without a pinned epoch, a caller could not tell that the folder
  // had been closed and registered anew.
  auto unpinned = resolve_target_vault(registry(), held->key, std::nullopt);
  ASSERT_FALSE(unpinned);
  EXPECT_TRUE(unpinned.error().starts_with("vault-mismatch: ")) << unpinned.error();
  auto pinned = resolve_target_vault(registry(), held->key, held->epoch);
  ASSERT_TRUE(pinned) << pinned.error();
  EXPECT_EQ(pinned->root, back);

  // A second background open answers the same entry; so does one of the foreground folder, which
  // keeps its epoch and gains the mark.
  EXPECT_EQ(open_background(back), held);
  auto front_held = open_background(front);
  ASSERT_TRUE(front_held);
  EXPECT_EQ(front_held->epoch, opened->epoch);
  EXPECT_EQ(get_vault_epoch(registry()), opened->epoch);
  EXPECT_TRUE(registry().lock()->vaults.at(*opened->key).background);
}

TEST_F(BackgroundVaultTest, ClosingReleasesTheHoldWithoutAnEpochStep) {
  const std::string front = folder("Front");
  const std::string back = folder("Back");
  auto opened = open_foreground_vault(*app_, front);
  ASSERT_TRUE(opened) << opened.error();
  auto held = open_background(back);
  ASSERT_TRUE(held) << held.error();
  // Taken after both registrations, so any later difference would come from the releases.
  const std::uint64_t counter = registry().lock()->epoch_counter;

  EXPECT_FALSE(release_background_vault(registry(), "/no/such/channel"));
  EXPECT_TRUE(release_background_vault(registry(), back + "/"));  // the folder names it too
  EXPECT_FALSE(registry().lock()->vaults.contains(held->key));
  // The first release removed the entry, so a second one finds nothing and answers false.
  EXPECT_FALSE(release_background_vault(registry(), held->key));

  // The foreground channel only loses its mark, and leaves when another takes the foreground.
  ASSERT_TRUE(open_background(front));
  // True means that a mark was taken off, not that the entry is gone: the foreground still holds
  // it.
  EXPECT_TRUE(release_background_vault(registry(), *opened->key));
  EXPECT_TRUE(registry().lock()->vaults.contains(*opened->key));
  EXPECT_EQ(registry().lock()->epoch_counter, counter);
  EXPECT_EQ(get_vault_epoch(registry()), opened->epoch);
  // Front has lost its mark and now loses the foreground too, so this open drops it. Back was
  // released above and is registered afresh.
  ASSERT_TRUE(open_foreground_vault(*app_, back));
  EXPECT_FALSE(registry().lock()->vaults.contains(*opened->key));
}

TEST_F(BackgroundVaultTest, PromotionKeepsTheEpochAndAForegroundHoldStaysWhenTheSlotPasses) {
  const std::string back = folder("Back");
  auto held = open_background(back);
  ASSERT_TRUE(held) << held.error();
  auto promoted = open_foreground_vault(*app_, back);
  ASSERT_TRUE(promoted) << promoted.error();
  // Promotion reuses the background entry, so callers that pinned its epoch stay valid.
  EXPECT_EQ(promoted->epoch, held->epoch);
  EXPECT_EQ(promoted->timing->index_open_ms, 0u);
  // The background open granted no scope; the promotion does.
  EXPECT_TRUE(scopes_allow(fs::path(held->key)));

  // Back leaves the foreground but still has its background mark, which is what keeps it
  // registered.
  ASSERT_TRUE(open_foreground_vault(*app_, folder("Other")));
  EXPECT_TRUE(registry().lock()->vaults.contains(held->key));
  // It keeps the grant its foreground open made while it stays registered; closing takes it back.
  EXPECT_TRUE(scopes_allow(fs::path(held->key) / "a.md"));
  EXPECT_TRUE(release_background_vault(registry(), held->key));
  EXPECT_FALSE(scopes_allow(fs::path(held->key) / "a.md"));
}

TEST_F(BackgroundVaultTest, RefusalsRegisterNothing) {
  const fs::path file = home_ / "note.md";
  std::ofstream(file) << "x";
  auto not_folder = open_background(file.string());
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error(), "Couldn't open the folder " + file.string() +
                                    ": it isn't a folder (it may have been moved, renamed or deleted)");
  // Puts the folder on the app's list of its own folders, which the open is checked against.
  app_->state.app_folders.lock()->push_back(home_ / ".config");
  auto own = open_background((home_ / ".config").string());
  ASSERT_FALSE(own);
  EXPECT_TRUE(own.error().starts_with("This is the folder where Tavlen keeps its own settings")) << own.error();
  EXPECT_TRUE(registry().lock()->vaults.empty());
  // Both refusals come before an epoch is drawn, so the counter of this new app is still at its
  // start.
  EXPECT_EQ(registry().lock()->epoch_counter, 0u);
}

TEST_F(BackgroundVaultTest, VaultsUnderAFolderKeepWholeComponents) {
  // Work-old/x starts with the same letters as Work but is a different path component, so it must
  // not be found under it; the same goes for the prefix "Wor" below.
  for (const char* name : {"Work", "Work/sub/c", "Work-old/x"}) ASSERT_TRUE(open_background(folder(name)));
  ASSERT_TRUE(open_foreground_vault(*app_, folder("Work/front")));
  // The folder itself counts as being under it, and foreground and background entries are listed
  // alike.
  auto roots = vaults_under_folder(registry(), home_ / "Work");
  std::sort(roots.begin(), roots.end());
  EXPECT_EQ(roots, (std::vector<fs::path>{home_ / "Work", home_ / "Work/front", home_ / "Work/sub/c"}));
  EXPECT_TRUE(vaults_under_folder(registry(), home_ / "Wor").empty());
}

}  // namespace
}  // namespace tavlen::vaults
