/*
 * Offers folders as a channel's folder and checks which are refused and with what sentence. The
 * fixture builds a small real tree, and each test sends paths from it through the guard functions,
 * where an empty result means the folder passes. The app folder test first hands the guarded list
 * over directly, then stores the same list in AppState and asks again through the checks that read
 * it from there. Links and odd spellings are made on disk, because the guards compare what a path
 * leads to and not just its text.
 */
#include "vaults/channel_folder_guards.h"

#include <gtest/gtest.h>

#include "core/state.h"
#include "support/scratch_folder.h"

namespace tavlen::vaults {
namespace {
namespace fs = std::filesystem;
using testing::ScratchFolder;

// The refusal depends on how the two folders relate. This text is for the same folder, the next
// for a folder above a guarded one, the last for a folder below it.
constexpr const char* kA1 =
    "This is the folder where Tavlen keeps its own settings, so it can't be a channel's folder. "
    "Choose another folder.";
// Advises a folder inside, since the other folders below this one are still free to use.
constexpr const char* kA2 =
    "This folder holds the folder where Tavlen keeps its own settings, so it can't be a channel's "
    "folder. Choose a folder inside it, or another folder.";
constexpr const char* kA3 =
    "This folder is inside the folder where Tavlen keeps its own settings, so it can't be a "
    "channel's folder. Choose another folder.";

// The tree leaves out `cache` and the missing workspaces on purpose, so the tests can name guarded
// folders that do not exist.
class FolderGuards : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolved first, because the scratch path may itself run through a link, and the expected
    // paths built from base_ are compared with resolved ones.
    base_ = fs::canonical(scratch_.path());
    fs::create_directories(base_ / "config" / "com.orvek.tavlen" / "sub");
    fs::create_directories(base_ / "home" / "Channels" / "Work" / "Inner");
    fs::create_directories(base_ / "elsewhere");
  }
  ScratchFolder scratch_;
  fs::path base_;
};

TEST_F(FolderGuards, AppFolderRefusals) {
  const fs::path settings = base_ / "config" / "com.orvek.tavlen";
  // The cache folder does not exist yet; it is guarded all the same.
  const std::vector<fs::path> app = {settings, base_ / "cache" / "com.orvek.tavlen"};
  // A null refusal means the folder passes.
  struct Case {
    fs::path folder;
    const char* refusal;
  };
  // Folders are compared by whole components: `com.orvek.tavlen-old` begins with the guarded text
  // but is a sibling, so it passes.
  const Case cases[] = {
      {settings, kA1},
      {base_ / "config", kA2},
      {base_, kA2},
      {"/", kA2},
      {settings / "sub", kA3},
      {base_ / "config" / "COM.ORVEK.TAVLEN", kA1},  // another letter case, same folder
      {base_ / "cache" / "com.orvek.tavlen", kA1},
      {base_ / "cache", kA2},
      {base_ / "cache" / "com.orvek.tavlen" / "x", kA3},
      {base_ / "config" / "com.orvek.tavlen-old", nullptr},
      {base_ / "elsewhere", nullptr},
  };
  for (const auto& c : cases) {
    // An empty result becomes "passes" on both sides, so a failure prints the two outcomes as
    // text.
    auto refusal = refuse_app_folder(c.folder, app);
    EXPECT_EQ(refusal.value_or("passes"), c.refusal ? c.refusal : "passes") << c.folder;
  }

  core::AppState state;
  EXPECT_FALSE(check_not_app_folder(state, settings));  // no app folders: nothing is refused
  *state.app_folders.lock() = app;
  // `config` lies above the settings folder, so the list now stored in the state gives the same
  // answer as the direct call in the table.
  EXPECT_EQ(check_not_app_folder(state, base_ / "config").value_or(""), kA2);

  // The state's checks compare the folder's comparison form, so every spelling of a guarded folder
  // is refused; the check for a folder that new folders go into lets one that holds it pass.
  fs::create_directory_symlink(settings, base_ / "link-settings");
  // In turn: a dot component, a step up and back down, doubled and trailing slashes, and a link.
  const fs::path spellings[] = {base_ / "config" / "." / "com.orvek.tavlen", settings / ".." / "com.orvek.tavlen",
                                fs::path(base_.native() + "/config//com.orvek.tavlen/"), base_ / "link-settings"};
  for (const auto& spelled : spellings) {
    EXPECT_EQ(check_not_app_folder(state, spelled).value_or(""), kA1) << spelled;
    EXPECT_EQ(workspaces::check_not_in_app_folder(state, spelled).value_or(""), kA1) << spelled;
    // `new` does not exist, so the part that does must be resolved and the rest joined on.
    // `link-settings/new` becomes `new` inside the settings folder and is refused as lying within
    // it.
    EXPECT_EQ(check_not_app_folder(state, spelled / "new").value_or(""), kA3) << spelled;
  }
  // The same folder was refused above by check_not_app_folder. Being the guarded folder, or lying
  // inside it, is still refused by this check.
  EXPECT_FALSE(workspaces::check_not_in_app_folder(state, base_ / "config"));
  EXPECT_EQ(workspaces::check_not_in_app_folder(state, base_ / "link-settings" / "sub").value_or(""), kA3);
}

TEST_F(FolderGuards, ComparisonFormOfMissingPaths) {
  fs::create_symlink(base_ / "home", base_ / "link-home");
  // The part that exists is resolved through the link, giving `home`, and the missing tail
  // `new/deeper` is added unchanged.
  EXPECT_EQ(guard_path_forms(base_ / "link-home" / "new" / "deeper"), base_ / "home" / "new" / "deeper");
  // A relative path stays relative, and loses its dot component, doubled slash and trailing slash.
  EXPECT_EQ(guard_path_forms("relative//./missing/"), fs::path("relative/missing"));
  // Through a folder that is not there and back: the folder that making the path would reach.
  EXPECT_EQ(guard_path_forms(base_ / "missing" / ".." / "config" / "com.orvek.tavlen"),
            base_ / "config" / "com.orvek.tavlen");
  // `link-home` resolves to `home`, whose parent is base_, so stepping up from the link's target
  // ends in base_ and then `config`.
  EXPECT_EQ(guard_path_forms(base_ / "link-home" / ".." / "config"), base_ / "config");
  // Nothing under `cache` exists, so the `..` can only cancel the name before it.
  EXPECT_EQ(guard_path_forms(base_ / "cache" / "com.orvek.tavlen" / ".." / "com.orvek.tavlen" / "x"),
            base_ / "cache" / "com.orvek.tavlen" / "x");
}

TEST_F(FolderGuards, NestedChannelRefusals) {
  const fs::path home = base_ / "home";
  const fs::path root = home / "Channels";
  const fs::path work = root / "Work";
  const std::vector<fs::path> channels = {work};
  // A last entry with this name means the search for channels stopped early, so the list may lack
  // some.
  const fs::path sentinel = root / std::string(kWalkSentinelName);
  struct Case {
    fs::path folder;
    std::vector<fs::path> list;
    const char* refusal;
  };
  // Several rows break more than one rule and so fix the order. `/` also holds the home folder but
  // is named as the top of a disk, and the sentinel gives the "too large" text only after the
  // disk, home and workspaces rules, yet before a listed channel is looked at. A channel's own
  // folder gets the "inside it" text, and a listed channel counts even when it is missing from
  // disk.
  const Case cases[] = {
      {"/", {sentinel}, "It is the top of a disk."},
      {base_, {}, "It is your home folder, or holds it."},
      {home, {}, "It is your home folder, or holds it."},
      {root, {sentinel}, "It is the folder your workspaces live in, or holds it."},
      {base_ / "elsewhere", {sentinel, work}, "This folder is too large to check for other channels inside it."},
      {work, channels, "Another channel's folder is inside it."},
      {base_ / "elsewhere", {base_ / "elsewhere" / "missing-channel"}, "Another channel's folder is inside it."},
      {work / "Inner", channels, "It is inside another channel's folder."},
      {root / "Work Old", channels, nullptr},  // a prefix of the text is not a parent
      {root / "Other", channels, nullptr},
  };
  for (const auto& c : cases) {
    auto refusal = refuse_nested_channels(c.folder, root, home, c.list);
    EXPECT_EQ(refusal.value_or("passes"), c.refusal ? c.refusal : "passes") << c.folder;
  }
  // A link to the channel is the channel.
  fs::create_symlink(work, base_ / "elsewhere" / "work-link");
  EXPECT_EQ(refuse_nested_channels(base_ / "elsewhere" / "work-link", root, home, channels).value_or(""),
            "Another channel's folder is inside it.");
}

TEST_F(FolderGuards, WorkspaceFolderRefusals) {
  const fs::path channels = base_ / "home" / "Channels";
  // A workspace without a name is labelled "a workspace", a named one "the workspace Orvek". The
  // unnamed one stands first so that the row for base_, which holds all three, shows that list
  // order decides.
  const std::vector<WorkspaceFolder> workspaces = {
      {base_ / "missing-workspace", workspace_label(std::nullopt)},
      {channels / "Work", workspace_label("Orvek")},
      {base_ / "missing-named", workspace_label("Beta")},
  };
  const std::string choose = ". Choose a folder inside it, or another folder.";
  struct Case {
    fs::path path;
    std::string refusal;
  };
  // Unlike the app's folder, a workspace folder may have channels inside it, so `Work/Inner`
  // passes.
  const Case cases[] = {
      {channels / "Work", "This is the folder for the workspace Orvek" + choose},
      {base_ / "missing-workspace", "This is the folder for a workspace" + choose},
      {base_ / "missing-named", "This is the folder for the workspace Beta" + choose},  // not made yet
      {channels, "This folder holds the folder for the workspace Orvek" + choose},
      // The first workspace in list order that the folder holds names the refusal.
      {base_, "This folder holds the folder for a workspace" + choose},
      {channels / "Work" / "Inner", "passes"},
      {base_ / "elsewhere", "passes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refuse_workspace_folder(c.path, workspaces).value_or("passes"), c.refusal) << c.path;
  }
}

}  // namespace
}  // namespace tavlen::vaults
