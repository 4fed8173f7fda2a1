// Clearing leftover `.context` folders below a folder and discarding one folder's own, through the
// shipped command table with a real settings folder and the real Trash.
#include <gtest/gtest.h>

#include "core/settings.h"
#include "core/state.h"
#include "support/command_call.h"
#include "support/file_text.h"
#include "support/registered_channel.h"
#include "support/settings_env.h"
#include "vaults/vault_state.h"

namespace tavlen::bring_in {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

// Joins the JSON by hand without escaping, so a path must hold no quote or backslash. `more` has
// to begin with its own comma.
std::string path_args(const fs::path& path, const std::string& more = "") {
  return "{\"path\":\"" + path.string() + "\"" + more + "}";
}

// GIO reads $HOME and $XDG_DATA_HOME once per process: every test here shares one of each.
const testing::ScratchFolder& trash_home() {
  // Made on the first call and kept until the process ends, which gives every test the same two
  // paths.
  static const testing::ScratchFolder folder;
  fs::create_directories(folder / "home");
  return folder;
}

// Runs the two commands against an app state of its own. The environment guards are declared
// before `app_`, so the variables are set when it is built and restored after it is gone.
class Leftovers : public ::testing::Test {
 protected:
  core::Answer clear(const fs::path& path) {
    return testing::call_command(app_, "clear_bring_in_leftovers", path_args(path, ",\"known\":[]"));
  }
  core::Answer discard(const fs::path& path) {
    return testing::call_command(app_, "discard_brought_in_context", path_args(path));
  }
  testing::SettingsEnv env_;
  testing::EnvGuard trash_{"XDG_DATA_HOME", trash_home().path().c_str()};
  testing::EnvGuard home_{"HOME", (trash_home() / "home").c_str()};
  core::Managed app_;
  fs::path root_ = env_.root() / "outside" / "Root";
};

TEST_F(Leftovers, ClearsOnlyAppMadeLeftoversBelowTheFolder) {
  // The folder's own .context is not below it, so it must survive the clearing.
  write_text(root_ / ".context" / "config.json", "{}");
  write_text(root_ / "A" / ".context" / "config.json", R"({"docs":{}})");
  write_text(root_ / "A" / "B" / ".context" / "config.json", "{}");
  write_text(root_ / "A" / "note.md", "keep");
  // A record with "broughtIn" is no leftover. Nor is one inside a dot folder, or one whose keys
  // are not the app's.
  write_text(root_ / "Mark" / ".context" / "config.json", R"({"broughtIn":"c1"})");
  write_text(root_ / ".old" / ".context" / "config.json", "{}");
  write_text(root_ / "Foreign" / ".context" / "config.json", R"({"theirs":1})");
  auto answer = clear(root_);
  // Two were cleared: A and the nested A/B. Refusals arrive in the same `data` field, so a failure
  // here shows its text.
  ASSERT_EQ(answer.data, "2");
  EXPECT_FALSE(fs::exists(root_ / "A" / ".context"));
  EXPECT_FALSE(fs::exists(root_ / "A" / "B" / ".context"));
  EXPECT_TRUE(fs::exists(root_ / "A" / "note.md"));
  for (const char* kept : {".context", "Mark/.context", ".old/.context", "Foreign/.context"}) {
    EXPECT_TRUE(fs::exists(root_ / kept)) << kept;
  }
  EXPECT_EQ(clear(env_.root() / "missing").data, "There is no folder there.");
  EXPECT_EQ(clear("/").data, "This folder cannot be cleared. It is the top of a disk.");
}

TEST_F(Leftovers, NeverBinsALiveOpenOrKeptHereChannel) {
  // A plain leftover that could be cleared. It must stay as long as one channel beside it blocks
  // the whole call.
  write_text(root_ / "Left" / ".context" / "config.json", "{}");
  struct Case {
    const char* name;
    std::string record;
    bool open;
  };
  const Case cases[] = {
      {"Synced", R"({"serverVaultId":"v1"})", false},
      {"Open", "{}", true},
      {"Kept", R"({"keptOnThisComputer":true,"docs":{}})", false},
  };
  for (const Case& c : cases) {
    const fs::path folder = root_ / c.name;
    write_text(folder / ".context" / "config.json", c.record);
    // The record "{}" would pass for a leftover; being registered as open is what protects this
    // folder.
    if (c.open) testing::register_channel(vaults::vault_state(app_).vault_registry, folder);
    EXPECT_EQ(clear(root_).data, "A channel's folder is inside it, so nothing was cleared.") << c.name;
    EXPECT_TRUE(fs::exists(root_ / "Left" / ".context")) << c.name;
    if (c.open) {
      // Taken out of the registry again before the folder is removed, so the cases after it start
      // without an open channel.
      vaults::unregister_vault_folder(vaults::vault_state(app_).vault_registry, folder);
    }
    fs::remove_all(folder);
  }
  // With the blocking folders gone, the same call clears "Left", so it was kept for their sake and
  // not for its own.
  EXPECT_EQ(clear(root_).data, "1");
}

TEST_F(Leftovers, DiscardMovesOnlyAnAppMadeUnsyncedContext) {
  const fs::path folder = root_ / "F";
  const fs::path record = folder / ".context" / "config.json";
  write_text(folder / "note.md", "n");
  struct Case {
    const char* record;  // nullptr: no config.json
    bool index;
    const char* answer;
  };
  // What counts is the value, not just the key: an empty server id and a null "detachedFrom" allow
  // the discard, while false blocks it. Text that is not JSON blocks it even with an index, yet
  // "[1]", valid JSON but no object, goes through with one. An unknown key without an index is
  // taken as not made by the app.
  const Case cases[] = {
      {R"({"serverVaultId":"v1"})", false, "false"},
      {R"({"detachedFrom":false})", false, "false"},
      {"not json", true, "false"},
      {R"({"other":1})", false, "false"},
      {R"({"keptOnThisComputer":true,"docs":{}})", false, "false"},
      {R"({"serverVaultId":"","detachedFrom":null})", false, "true"},
      {"[1]", true, "true"},
      {nullptr, true, "true"},
      {"{}", false, "true"},
  };
  for (const Case& c : cases) {
    fs::create_directories(folder / ".context");
    if (c.record) write_text(record, c.record);
    // Sixteen bytes, the header with its closing zero, are enough here to pass as an index.
    if (c.index) write_text(folder / ".context" / "index.sqlite", std::string("SQLite format 3\0", 16));
    EXPECT_EQ(discard(folder).data, c.answer) << (c.record ? c.record : "no record");
    // The answer must match the disk: "true" exactly when .context is gone.
    EXPECT_EQ(fs::exists(folder / ".context"), std::string(c.answer) == "false");
    fs::remove_all(folder / ".context");
  }
  EXPECT_TRUE(fs::exists(folder / "note.md"));
  // With no .context left there is nothing to discard, which gives "false" and no error.
  EXPECT_EQ(discard(folder).data, "false");
}

}  // namespace
}  // namespace tavlen::bring_in
