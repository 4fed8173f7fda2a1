#include "shell/opener_paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/paths.h"
#include "support/scratch_folder.h"
#include "vaults/scope_grants.h"

namespace tavlen::shell {
namespace {

namespace fs = std::filesystem;

TEST(OpenerPaths, OnlyEntriesOfAGrantedChannelAndNothingThatRuns) {
  testing::ScratchFolder scratch;
  const fs::path base = *platform::canonical_path(scratch.path());
  const fs::path channel = base / "channel";
  const fs::path outside = base / "outside";
  fs::create_directories(channel / "sub");
  fs::create_directories(outside);
  for (const char* name : {"channel/note.md", "channel/sub/pic.png", "channel/run.sh", "channel/app.desktop",
                           "outside/secret.md"}) {
    std::ofstream(base / name) << "x";
  }
  fs::permissions(channel / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_symlink(outside / "secret.md", channel / "link-out.md");
  fs::create_symlink(channel / "note.md", channel / "link-in.md");
  auto grant = vaults::grant_folder_scopes(channel);

  struct Case {
    fs::path path;
    bool reveal_ok;
    bool open_ok;
  };
  const Case cases[] = {
      {channel / "note.md", true, true},
      {channel / "sub/pic.png", true, true},
      {channel / "sub", true, true},
      {channel, true, true},
      {channel / "link-in.md", true, true},
      {channel / "run.sh", true, false},        // executable
      {channel / "app.desktop", true, false},   // launcher
      {channel / "link-out.md", false, false},  // a link out of the channel
      {channel / "sub/../../outside/secret.md", false, false},
      {channel / "sub/../note.md", false, false},  // ".." refused even when it stays inside
      {outside / "secret.md", false, false},
      {channel / "missing.md", false, false},
      {"note.md", false, false},  // relative
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opener_path(c.path.string(), OpenerUse::reveal).has_value(), c.reveal_ok) << c.path;
    EXPECT_EQ(opener_path(c.path.string(), OpenerUse::open).has_value(), c.open_ok) << c.path;
  }
  EXPECT_EQ(*opener_path((channel / "link-in.md").string(), OpenerUse::open), channel / "note.md");

  grant.reset();  // the channel closed
  EXPECT_FALSE(opener_path((channel / "note.md").string(), OpenerUse::reveal).has_value());
}

}  // namespace
}  // namespace tavlen::shell
