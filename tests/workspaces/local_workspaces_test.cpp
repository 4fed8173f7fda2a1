// Local workspaces on real folders: the mark and kept-here records, the folder-name decisions, and
// the listing of a workspace's kept, synced and unsettled channels.
#include <gtest/gtest.h>


#include "json/reader.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"
#include "workspaces/local_folder_names.h"
#include "workspaces/local_workspace_records.h"
#include "workspaces/local_workspaces.h"

namespace tavlen::workspaces {
namespace {

namespace fs = std::filesystem;

TEST(ContextRecords, WhichRecordsAreMarks) {
  testing::ScratchFolder s;
  struct Case {
    const char* file;
    const char* text;
    bool mark;
  };
  // The two files follow different rules. In `workspace.json` an empty organization id or a null
  // vault id does no harm, while in `config.json` a null organization id is enough to refuse. A
  // repeated known key is refused, but a repeated unknown one passes. The array form is accepted
  // only for the workspace's mark, and not with five elements. Text after the value or a byte
  // order mark before it spoils the record.
  const Case cases[] = {
      {"workspace.json", R"({"keptOnThisComputer":true})", true},
      {"workspace.json", R"({"keptOnThisComputer":"true"})", false},
      {"workspace.json", R"({"keptOnThisComputer":1})", false},
      {"workspace.json", R"({"keptOnThisComputer":true,"organizationId":""})", true},
      {"workspace.json", R"({"keptOnThisComputer":true,"serverVaultId":null})", true},
      {"workspace.json", R"({"keptOnThisComputer":true,"serverVaultId":"v1"})", false},
      {"workspace.json", R"({"keptOnThisComputer":true,"keptOnThisComputer":true})", false},
      {"workspace.json", R"({"keptOnThisComputer":true,"x":1,"x":2})", true},
      {"workspace.json", R"([true,"Team"])", true},
      {"workspace.json", R"([true,"Team",null,null,null])", false},
      {"workspace.json", R"({"keptOnThisComputer":true,"name":3})", false},
      {"workspace.json", R"({"keptOnThisComputer":true,"pushed":{}})", true},
      {"workspace.json", R"({"keptOnThisComputer":true} {})", false},
      {"workspace.json", "\xEF\xBB\xBF{\"keptOnThisComputer\":true}", false},
      {"config.json", R"({"keptOnThisComputer":true,"docs":{},"name":"A"})", true},
      {"config.json", R"({"keptOnThisComputer":true,"docs":{"a":1}})", false},
      {"config.json", R"({"keptOnThisComputer":true,"broughtIn":""})", false},
      {"config.json", R"({"keptOnThisComputer":true,"broughtIn":"x"})", true},
      {"config.json", R"({"keptOnThisComputer":true,"pushed":null})", false},
      {"config.json", R"({"keptOnThisComputer":true,"organizationId":null})", false},
      {"config.json", R"([true])", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path folder = s / std::to_string(n++);
    testing::write_text(folder / ".context" / c.file, c.text);
    EXPECT_EQ(read_context_record(folder, c.file).has_value(), c.mark) << c.file << " " << c.text;
  }
  // A missing folder gives an empty result, the same as a record that does not count.
  EXPECT_FALSE(read_context_record(s / "none", "workspace.json"));
}

TEST(ContextRecords, TheWholeMarkAndItsTargets) {
  testing::ScratchFolder s;
  // `x` appears twice and the later value wins, so 2 is expected. `endedFrom` lacks its `orgId`,
  // which voids that target without spoiling the mark.
  testing::write_text(s / "a/.context/workspace.json",
             R"({"keptOnThisComputer":true,"x":1,"x":2,"syncingTo":{"server":"s","orgId":"o"},"endedFrom":{"server":"s"}})");
  auto mark = read_workspace_mark(s / "a");
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->find("x")->as_u64(), 2u);
  EXPECT_EQ(read_workspace_syncing_to(s / "a"), (records::SyncingTo{"s", "o"}));
  EXPECT_EQ(read_ended_from(s / "a"), std::nullopt);
  testing::write_text(s / "b/.context/workspace.json", R"([true,"Team"])");
  // The array form passes as a record, but `read_workspace_mark` does not return it.
  EXPECT_TRUE(read_context_record(s / "b", "workspace.json"));
  EXPECT_FALSE(read_workspace_mark(s / "b"));
}

TEST(ContextRecords, WritesCompactSortedRecordsAndMakesTheFolders) {
  testing::ScratchFolder s;
  // Keys are out of order at both levels, to show that sorting reaches into nested objects. The
  // "é" must be written as it is, not as an escape.
  auto value = json::parse(R"({"name":"Projects","keptOnThisComputer":true,"z":{"b":"é","a":"\""}})");
  ASSERT_TRUE(value);
  // Neither `new` nor `ws` exists yet, so the write has to make every folder on the way to the
  // record.
  ASSERT_TRUE(write_context_record(s / "new/ws", "workspace.json", *value));
  EXPECT_EQ(testing::read_text(s / "new/ws/.context/workspace.json"),
            R"({"keptOnThisComputer":true,"name":"Projects","z":{"a":"\"","b":"é"}})");
  // A plain file stands where the folder should be, so `.context` cannot be made inside it, and
  // the error names that path.
  testing::write_text(s / "blocked", "a file");
  auto failed = write_context_record(s / "blocked", "workspace.json", *value);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Couldn't create the folder " + (s / "blocked/.context").string() + ": "))
      << failed.error();
}

TEST(LocalFolderNames, TypedNamesAndFreeNames) {
  EXPECT_EQ(local_folder_name("  Team  ", "workspace"), "Team");
  EXPECT_EQ(local_folder_name(".hidden", "channel"), "hidden");
  // Nothing may be left empty after trimming, and either kind of slash is refused and not
  // replaced.
  for (const char* bad : {"", " . . ", "a/b", "a\\b"}) {
    auto name = local_folder_name(bad, "channel");
    ASSERT_FALSE(name) << bad;
    EXPECT_EQ(name.error(), "invalid channel name");
  }
  testing::ScratchFolder s;
  fs::create_directories(s / "Team");
  fs::create_directories(s / "Team 2");
  // A plain file takes a name just as a folder does, so the first free one is "Team 4".
  testing::write_text(s / "Team 3", "");
  EXPECT_EQ(free_folder_name(s.path(), "Team"), s / "Team 4");
  // This fills the numbers up to 99, where the search gives up with an error and does not go on to
  // 100.
  for (int n = 4; n <= 99; ++n) fs::create_directories(s / ("Team " + std::to_string(n)));
  auto full = free_folder_name(s.path(), "Team");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "a folder with that name already exists");
  // A link whose target does not exist leaves its name counted as free.
  fs::create_symlink(s / "gone", s / "Dangling");
  EXPECT_EQ(free_folder_name(s.path(), "Dangling"), s / "Dangling");
}

TEST(LocalFolderNames, OnlyAMarkInTheContext) {
  testing::ScratchFolder s;
  const std::string mark = R"({"keptOnThisComputer":true})";
  testing::write_text(s / "a/.context/workspace.json", mark);
  // `desktop.ini` and a temporary file, named with a dot, 32 hex digits and `.tmp`, do not count
  // as content beside the mark.
  testing::write_text(s / "a/.context/desktop.ini", "");
  testing::write_text(s / "a/.context/.0123456789abcdef0123456789abcdef.tmp", "");
  testing::write_text(s / "b/.context/workspace.json", mark);
  testing::write_text(s / "b/.context/index.sqlite", "");
  // The mark's file name must match in letter case as well.
  testing::write_text(s / "c/.context/Workspace.json", mark);
  testing::write_text(s / "d/.context/workspace.json", "{}");
  fs::create_directories(s / "e");
  // The linked folder holds just what `a` holds, so `e` is turned down for the link alone.
  fs::create_directory_symlink(s / "a/.context", s / "e/.context");
  EXPECT_TRUE(holds_only_workspace_mark(s / "a"));
  for (const char* name : {"b", "c", "d", "e", "none"}) EXPECT_FALSE(holds_only_workspace_mark(s / name)) << name;
}

TEST(LocalFolderNames, ChannelsOfAWorkspace) {
  testing::ScratchFolder s;
  fs::create_directories(s / "ws/chan");
  fs::create_directories(s / "ws/linked");
  fs::create_directory_symlink(s / "ws/chan", s / "ws/linked/.context");
  // The workspace is passed in its canonical form, with links already resolved, while the channel
  // folder is given as it is.
  const auto ws = fs::canonical(s / "ws");
  // `chan` has no `.context` at all, so a record is not needed here: what counts is where the
  // folder lies and that its `.context` is not a link.
  EXPECT_TRUE(channel_folder_in_workspace(s / "ws/chan", ws));
  EXPECT_FALSE(channel_folder_in_workspace(s / "ws/linked", ws));
  EXPECT_FALSE(channel_folder_in_workspace(s / "ws", ws));

  const records::WorkspaceKey key{"https://S.example", "org", "u1", std::nullopt};
  struct Case {
    const char* record;
    bool belongs;
  };
  // The organization must match exactly, letter case included. The server is compared without
  // regard to outer spaces, capitals or trailing slashes. An absent account or server, or a null
  // account, does not exclude the channel, but a server of the wrong type does.
  const Case cases[] = {
      {R"({"organizationId":"org"})", true},
      {R"({"organizationId":"org","accountUserId":null,"server":" https://s.EXAMPLE// "})", true},
      {R"({"organizationId":"org","accountUserId":"u2"})", false},
      {R"({"organizationId":"ORG"})", false},
      {R"({"organizationId":"org","server":3})", false},
      {R"({})", false},
      {R"([1])", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path folder = s / ("c" + std::to_string(n++));
    testing::write_text(folder / ".context/config.json", c.record);
    EXPECT_EQ(channel_of_workspace(folder, key), c.belongs) << c.record;
  }
}

TEST(LocalWorkspaceListing, KeptSyncedAndUnsettledChannels) {
  testing::ScratchFolder s;
  const fs::path ws = s / "Projects";
  // A name of only spaces counts as none, so the folder's name "Projects" is used.
  testing::write_text(ws / ".context/workspace.json",
             R"({"keptOnThisComputer":true,"name":"  ","syncingTo":{"server":"https://s","orgId":"org"}})");
  const std::string kept = R"({"keptOnThisComputer":true,"name":"inner"})";
  // The `name` inside each record must not show up in the listing, which goes by folder names.
  // "Alpha" and "alpha" can exist side by side only where the file system tells letter case apart.
  for (const char* name : {"beta", "Alpha", "alpha"}) testing::write_text(ws / name / ".context/config.json", kept);
  testing::write_text(ws / "synced/.context/config.json", R"({"organizationId":"org","serverVaultId":"v"})");
  testing::write_text(ws / "empty-id/.context/config.json", R"({"organizationId":"org","serverVaultId":""})");
  testing::write_text(ws / "other-case/.context/config.json", R"({"organizationId":"ORG","serverVaultId":"v"})");
  testing::write_text(ws / "broken/.context/config.json", "{not json");
  // A folder without a record is no channel and appears in no count. The link below must not be
  // counted either, or there would be two synced channels.
  fs::create_directories(ws / "plain/notes");
  fs::create_directory_symlink(ws / "synced", ws / "link-to-synced");

  auto workspace = read_local_workspace(ws.string());
  ASSERT_TRUE(workspace);
  EXPECT_EQ(workspace->name, "Projects");
  EXPECT_EQ(workspace->path, ws.string());
  std::vector<std::string> names;
  for (const auto& channel : workspace->channels) names.push_back(channel.name);
  // The order ignores letter case, and names equal apart from case come with the capital first.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta"}));
  EXPECT_EQ(workspace->channels[0].path, (ws / "Alpha").string());
  EXPECT_EQ(workspace->syncing_to, (records::SyncingTo{"https://s", "org"}));
  EXPECT_EQ(workspace->synced_channels, 1u);
  EXPECT_EQ(workspace->unsettled_channels, 3u);  // empty-id, other-case, broken

  // Without a sync target every channel that is not kept here is unsettled, and nothing is synced.
  testing::write_text(ws / ".context/workspace.json", R"({"keptOnThisComputer":true,"name":" Notes "})");
  workspace = read_local_workspace(ws.string());
  ASSERT_TRUE(workspace);
  // A name that is not blank is taken as written, spaces included.
  EXPECT_EQ(workspace->name, " Notes ");
  EXPECT_EQ(workspace->synced_channels, 0u);
  // The synced channel joins the three from before.
  EXPECT_EQ(workspace->unsettled_channels, 4u);

  testing::write_text(s / "nomark/.context/workspace.json", R"({"keptOnThisComputer":false})");
  // The folder without a valid mark and the missing one are passed over silently, while a path
  // given twice is listed twice.
  auto listed = read_local_workspaces({{ws.string()}, {(s / "nomark").string()}, {(s / "gone").string()}, {ws.string()}});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], listed[1]);
}

}  // namespace
}  // namespace tavlen::workspaces
