// The local-workspace commands called as the dispatcher calls them, on a real settings folder and
// real folders: creating a workspace and adding channels, the syncing marks, release and the
// kept-here question, and keeping an ended workspace, each multi-step command with a failure
// driven into every disk step through the test seam and checked against what must stay.
#include <gtest/gtest.h>

#include <mutex>

#include "core/settings.h"
#include "core/state.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/file_text.h"
#include "support/handler_call.h"
#include "support/settings_env.h"
#include "workspaces/add_local_channel.h"
#include "workspaces/create_local_workspace.h"
#include "workspaces/disk_fault_seam.h"
#include "workspaces/keep_ended_workspace.h"
#include "workspaces/local_workspace_marks.h"
#include "workspaces/local_workspaces.h"
#include "workspaces/workspace_iterators.h"

namespace tavlen::workspaces {
namespace {

namespace fs = std::filesystem;

using Handler = testing::CommandHandler;
using testing::call_handler;

// Escapes and quotes the text as a JSON string. Arguments and expected answers are both built with
// it, so a path needing escapes is spelled alike on both sides.
std::string quoted(const std::string& text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

// Fails the named step the Nth time it is reached, with "Permission denied".
struct FailStep {
  // These are static because the seam is a plain function pointer that carries no object with it.
  // Two live instances would overwrite each other's step and count, so only one may exist at a
  // time.
  static inline std::string step;
  static inline int at = 0;
  static inline int reached = 0;
  // The count goes up only when the asked step is the named one, because the first comparison cuts
  // the test short. Exactly one call fails: with `at` 3, calls one and two pass, the third gets
  // EACCES, and the fourth passes again.
  static std::error_code seam(std::string_view asked, const fs::path&) {
    if (asked != step || ++reached != at) return {};
    return std::error_code(EACCES, std::generic_category());
  }
  // The count is reset before the seam goes in, so calls counted by an earlier instance cannot
  // shift which one fails.
  FailStep(std::string_view name, int nth = 1) {
    step = std::string(name);
    at = nth;
    reached = 0;
    install_disk_fault_seam(&seam);
  }
  // Taking the seam out in the destructor ends the failure with the enclosing block, even when an
  // assertion leaves the test early. Tests therefore hold the object in a block of its own and
  // check the results after it.
  ~FailStep() { install_disk_fault_seam(nullptr); }
};

// Members are built in the order written: `work` asks `env` for the home folder, so `env` has to
// stay first.
struct LocalFixture {
  testing::SettingsEnv env;
  fs::path work = env.home() / "work";
  core::Managed app;

  LocalFixture() { fs::create_directories(work); }

  core::AppConfig settings() { return core::read_app_config(app.state.settings); }
  // Saves while holding the settings' write lock. The ASSERT inside leaves only this helper, not
  // the test that called it, so a failed save is reported but the test goes on.
  void save(const core::AppConfig& config) {
    std::lock_guard change(app.state.settings.config_write_lock);
    ASSERT_TRUE(core::save_app_config(app.state.settings, config));
  }
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const auto& record : settings().local_workspaces) out.push_back(record.path);
    return out;
  }

  // Creates in the `work` folder. Most tests do not care about the first channel, so it is "Notes"
  // unless they say otherwise.
  core::Answer create(const std::string& name, const std::string& channel = "Notes") {
    return create_in(work.string(), name, channel);
  }
  core::Answer create_in(const std::string& parent, const std::string& name, const std::string& channel) {
    return call_handler(app, &create_local_workspace_command, "create_local_workspace",
                     R"({"parent":)" + quoted(parent) + R"(,"name":)" + quoted(name) + R"(,"channel":)" +
                         quoted(channel) + "}");
  }
  core::Answer add(const fs::path& workspace, const std::string& name) {
    return call_handler(app, &add_local_channel_command, "add_local_channel",
                     R"({"workspace":)" + quoted(workspace.string()) + R"(,"name":)" + quoted(name) + "}");
  }
  // `more` is spliced in just before the closing brace, so it has to begin with a comma, as in
  // `,"server":"s"`.
  core::Answer on_workspace(Handler handler, const char* name, const fs::path& workspace,
                            const std::string& more = "") {
    return call_handler(app, handler, name, R"({"workspace":)" + quoted(workspace.string()) + more + "}");
  }
};

// The whole answer is compared as text, so the order of keys and the absence of optional ones are
// checked too. On a wrong kind the data is printed, which shows the refusal's wording.
void expect_json(const core::Answer& answer, const std::string& json) {
  EXPECT_EQ(answer.kind, core::Answer::Kind::json) << answer.data;
  EXPECT_EQ(answer.data, json);
}

void expect_refusal(const core::Answer& answer, const std::string& text) {
  EXPECT_EQ(answer.kind, core::Answer::Kind::error) << answer.data;
  EXPECT_EQ(answer.data, text);
}

TEST(CreateLocalWorkspace, MakesTheFolderItsMarkAndFirstChannelAndListsIt) {
  LocalFixture f;
  // With "Projects" and "Projects 2" taken, the typed "  Projects  " is trimmed and then moves on
  // to "Projects 3".
  fs::create_directories(f.work / "Projects");
  fs::create_directories(f.work / "Projects 2");
  const std::string w = (f.work / "Projects 3").string();
  core::AppConfig config;
  config.local_workspaces = {{w}, {(f.work / "projects 3").string()}};  // a stale entry, and one in another case
  f.save(config);

  auto answer = f.create("  Projects  ", " Plans ");
  expect_json(answer, R"({"name":"Projects 3","path":)" + quoted(w) + R"(,"channels":[{"name":"Plans","path":)" +
                          quoted(w + "/Plans") + "}]}");
  EXPECT_EQ(testing::read_text(fs::path(w) / ".context/workspace.json"), R"({"keptOnThisComputer":true,"name":"Projects 3"})");
  EXPECT_EQ(testing::read_text(fs::path(w) / "Plans/.context/config.json"), R"({"docs":{},"keptOnThisComputer":true})");
  // The stale entry for exactly this path is dropped and the new one goes to the end, so the path
  // is listed once. The entry in another letter case counts as a different path and stays.
  EXPECT_EQ(f.listed(), (std::vector<std::string>{(f.work / "projects 3").string(), w}));

  // The next one with the same name takes the next number; a:b is named a-b.
  expect_json(f.create("a:b"), R"({"name":"a-b","path":)" + quoted((f.work / "a-b").string()) +
                                   R"(,"channels":[{"name":"Notes","path":)" + quoted((f.work / "a-b/Notes").string()) + "}]}");
  // The listing is read back from disk, so the mark and the channel record just written must be
  // ones the reader accepts.
  auto listing = read_local_workspace(w);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->channels.size(), 1u);
}

TEST(CreateLocalWorkspace, RefusalsChangeNothing) {
  LocalFixture f;
  testing::write_text(f.work / "file", "");
  // Even an empty record object makes `Chan` a channel's folder, in which no workspace may be
  // created.
  testing::write_text(f.work / "Chan/.context/config.json", "{}");
  ASSERT_EQ(f.create("Local").kind, core::Answer::Kind::json);
  // The settings are read after `Local` was created, so its entry is still there when `Server` is
  // added and both kinds of workspace are on record.
  core::AppConfig config = f.settings();
  config.workspace_folders = {{"https://s", "org", "u", (f.work / "Server").string(), std::nullopt}};
  fs::create_directories(f.work / "Server");
  f.save(config);
  const std::string other = "That is another workspace's folder, or inside it. Each workspace has a folder of its own.";
  const std::string missing = "The folder it would go in is not there. Choose a folder that is, or connect the disk.";
  struct Case {
    std::string parent, name, channel, refusal;
  };
  // " . . " is refused because nothing is left once spaces and dots are stripped. A plain file as
  // the parent gets the same answer as a parent that does not exist. The bad channel name comes
  // with a good workspace name, to show that it is refused before the workspace folder is made.
  const Case cases[] = {
      {f.work.string(), "", "Notes", "invalid workspace name"},
      {f.work.string(), " . . ", "Notes", "invalid workspace name"},
      {f.work.string(), "x/y", "Notes", "invalid workspace name"},
      {f.work.string(), "Fine", "..", "invalid channel name"},
      {(f.work / "file").string(), "Fine", "Notes", missing},
      {(f.work / "gone").string(), "Fine", "Notes", missing},
      {(f.work / "Chan").string(), "Fine", "Notes",
       "That is a channel's folder, or inside one. A workspace's folder holds its channels, so choose a folder that is not one."},
      {(f.work / "Local").string(), "Fine", "Notes", other},
      {(f.work / "Server").string(), "Fine", "Notes", other},
  };
  // Taken after the setup has been saved, so the comparison in the loop covers only what the
  // refused commands do.
  const std::string before = testing::read_text(f.env.config_file());
  for (const auto& c : cases) {
    expect_refusal(f.create_in(c.parent, c.name, c.channel), c.refusal);
    EXPECT_EQ(testing::read_text(f.env.config_file()), before) << c.parent << " " << c.name;
  }
  // `Fine` directly under `work` is what the case with the bad channel name would have left
  // behind.
  for (const char* made : {"Fine", "Chan/Fine", "Local/Fine", "Server/Fine"}) EXPECT_FALSE(fs::exists(f.work / made)) << made;
}

TEST(CreateLocalWorkspace, AFailedDiskStepRollsTheSettingsBackAndLeavesWhatWasMade) {
  struct Case {
    std::string_view step;
    bool folder, mark, channel, record;
  };
  // The flags tell what must be on disk after the failure. The steps run in the order of the rows,
  // so each row keeps one thing more than the row before; the channel's record is never there,
  // since its own write is the last to fail.
  const Case cases[] = {
      {kCreateWorkspaceFolder, false, false, false, false},
      {kWriteWorkspaceMark, true, false, false, false},
      {kCreateChannelFolder, true, true, false, false},
      {kWriteChannelRecord, true, true, true, false},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps the name "Team" free. In a shared one, the folder left by
    // the second case would push the next workspace to "Team 2".
    LocalFixture f;
    core::AppConfig config;
    // An entry that was there before shows that the rollback returns to the earlier list and does
    // not merely empty it.
    config.local_workspaces = {{"/elsewhere"}};
    f.save(config);
    const std::string before = testing::read_text(f.env.config_file());
    // Declared outside the block so that the answer outlives the `FailStep`, and the checks run
    // with the seam gone.
    core::Answer answer;
    {
      FailStep fail(c.step);
      answer = f.create("Team");
    }
    ASSERT_EQ(answer.kind, core::Answer::Kind::error) << c.step;
    // 13 is the number of EACCES, the error that `FailStep` hands back.
    EXPECT_TRUE(answer.data.ends_with(": Permission denied (os error 13)")) << answer.data;
    EXPECT_EQ(testing::read_text(f.env.config_file()), before) << c.step;
    const fs::path w = f.work / "Team";
    EXPECT_EQ(fs::exists(w), c.folder) << c.step;
    EXPECT_EQ(fs::exists(w / ".context/workspace.json"), c.mark) << c.step;
    EXPECT_EQ(fs::exists(w / "Notes"), c.channel) << c.step;
    EXPECT_EQ(fs::exists(w / "Notes/.context/config.json"), c.record) << c.step;
  }
}

TEST(AddLocalChannel, NamesTheChannelBesideOthersInAnyLocalWorkspace) {
  LocalFixture f;
  const fs::path w = f.work / "Team";
  // A workspace that is marked as syncing still takes new local channels.
  testing::write_text(w / ".context/workspace.json", R"({"keptOnThisComputer":true,"syncingTo":{"server":"s","orgId":"o"}})");
  // A bare folder without a record is enough to occupy the name, so " Notes " becomes "Notes 2".
  fs::create_directories(w / "Notes");
  expect_json(f.add(w, " Notes "), R"({"name":"Notes 2","path":)" + quoted((w / "Notes 2").string()) + "}");
  // "con" is a reserved device name on Windows, so it gets a suffix and is not used as it stands.
  expect_json(f.add(w, "con"), R"({"name":"con vault","path":)" + quoted((w / "con vault").string()) + "}");
  // U+200E is an invisible direction mark. A name made only of it falls back to "Vault", whereas
  // the one made of spaces and a dot below is refused.
  expect_json(f.add(w, "\u200e"), R"({"name":"Vault","path":)" + quoted((w / "Vault").string()) + "}");
  expect_refusal(f.add(w, " . "), "invalid channel name");

  // A failed record leaves the folder without one; the same name then takes the next number.
  {
    FailStep fail(kWriteChannelRecord);
    EXPECT_EQ(f.add(w, "Plans").kind, core::Answer::Kind::error);
  }
  EXPECT_TRUE(fs::is_directory(w / "Plans"));
  EXPECT_FALSE(fs::exists(w / "Plans/.context/config.json"));
  expect_json(f.add(w, "Plans"), R"({"name":"Plans 2","path":)" + quoted((w / "Plans 2").string()) + "}");
  {
    // Here the folder itself cannot be made, so nothing is left behind and "Ideas" stays free,
    // unlike "Plans" above.
    FailStep fail(kCreateChannelFolder);
    EXPECT_TRUE(f.add(w, "Ideas").data.starts_with("Couldn't create the folder " + (w / "Ideas").string() + ": "));
  }
  EXPECT_FALSE(fs::exists(w / "Ideas"));

  auto listing = read_local_workspace(w.string());
  ASSERT_TRUE(listing);
  std::vector<std::string> names;
  for (const auto& channel : listing->channels) names.push_back(channel.name);
  // The order ignores letter case, with "con vault" ahead of "Notes 2". The folders `Notes` and
  // `Plans` have no record and so are not listed as channels.
  EXPECT_EQ(names, (std::vector<std::string>{"con vault", "Notes 2", "Plans 2", "Vault"}));

  testing::write_text(f.work / "Chan/.context/config.json", R"({"keptOnThisComputer":true,"docs":{}})");
  fs::create_directories(f.work / "Plain");
  // A channel kept here, a folder without any mark and a folder that does not exist all get the
  // same refusal, and nothing is created in them.
  for (const char* not_local : {"Chan", "Plain", "gone"}) {
    expect_refusal(f.add(f.work / not_local, "X"), "That folder is not a workspace kept on this computer.");
    EXPECT_FALSE(fs::exists(f.work / not_local / "X"));
  }
}

TEST(LocalWorkspaceMarks, MarkAndClearSyncingKeepTheRestOfTheMark) {
  LocalFixture f;
  const fs::path w = f.work / "Team";
  const fs::path mark = w / ".context/workspace.json";
  testing::write_text(mark, R"({"name":"Team","keptOnThisComputer":true,"extra":[1]})");
  // The server is stored exactly as given, with its spaces, capital and slash, and an empty
  // `orgId` is accepted.
  const std::string more = R"(,"server":" https://S/ ","orgId":"")";
  expect_json(f.on_workspace(&mark_local_workspace_syncing_command, "mark_local_workspace_syncing", w, more), "null");
  EXPECT_EQ(testing::read_text(mark),
            R"({"extra":[1],"keptOnThisComputer":true,"name":"Team","syncingTo":{"orgId":"","server":" https://S/ "}})");
  expect_json(f.on_workspace(&mark_local_workspace_syncing_command, "mark_local_workspace_syncing", w,
                             R"(,"server":"b","orgId":"o2")"), "null");
  // The second call replaces the whole target and leaves the unknown `extra` field alone.
  EXPECT_EQ(testing::read_text(mark),
            R"({"extra":[1],"keptOnThisComputer":true,"name":"Team","syncingTo":{"orgId":"o2","server":"b"}})");

  expect_json(f.on_workspace(&clear_local_workspace_syncing_command, "clear_local_workspace_syncing", w), "null");
  // Clearing removes the `syncingTo` key altogether and does not leave it behind as null.
  EXPECT_EQ(testing::read_text(mark), R"({"extra":[1],"keptOnThisComputer":true,"name":"Team"})");
  // Clearing again writes nothing: the file keeps its time stamp.
  const auto stamp = fs::last_write_time(mark);
  expect_json(f.on_workspace(&clear_local_workspace_syncing_command, "clear_local_workspace_syncing", w), "null");
  EXPECT_EQ(fs::last_write_time(mark), stamp);

  // A record whose `keptOnThisComputer` is false does not count as a mark, so the folder is
  // treated like one that is missing.
  testing::write_text(f.work / "Off/.context/workspace.json", R"({"keptOnThisComputer":false})");
  for (const char* folder : {"Off", "gone"}) {
    expect_refusal(f.on_workspace(&mark_local_workspace_syncing_command, "mark_local_workspace_syncing",
                                  f.work / folder, R"(,"server":"s","orgId":"o")"),
                   "That folder is not a workspace kept on this computer.");
    expect_refusal(f.on_workspace(&clear_local_workspace_syncing_command, "clear_local_workspace_syncing", f.work / folder),
                   "That folder is not a workspace kept on this computer.");
  }
  EXPECT_EQ(testing::read_text(f.work / "Off/.context/workspace.json"), R"({"keptOnThisComputer":false})");
  // An absent argument is refused by name, while the empty `orgId` earlier in this test was taken.
  expect_refusal(f.on_workspace(&mark_local_workspace_syncing_command, "mark_local_workspace_syncing", w, R"(,"server":"s")"),
                 "invalid args `orgId` for command `mark_local_workspace_syncing`: command mark_local_workspace_syncing "
                 "missing required key orgId");
}

TEST(LocalWorkspaceMarks, ReleaseRemovesTheMarkAndTheSettingsEntry) {
  LocalFixture f;
  ASSERT_EQ(f.create("Alone").kind, core::Answer::Kind::json);
  ASSERT_EQ(f.create("Crowded").kind, core::Answer::Kind::json);
  const fs::path alone = f.work / "Alone", crowded = f.work / "Crowded";
  // With another file beside the mark, release may remove only the mark and has to leave
  // `.context` standing.
  testing::write_text(crowded / ".context/index.sqlite", "");
  // `Unlisted` has a mark but no settings entry, and `Gone` below has an entry but no folder.
  // Release must answer null for both and clear away whichever half exists.
  testing::write_text(f.work / "Unlisted/.context/workspace.json", R"({"keptOnThisComputer":true})");
  core::AppConfig config = f.settings();
  config.local_workspaces.push_back({(f.work / "Gone").string()});
  config.local_workspaces.push_back({(f.work / "ALONE").string()});
  f.save(config);

  auto release = [&](const fs::path& w) {
    expect_json(f.on_workspace(&release_local_workspace_command, "release_local_workspace", w), "null");
  };
  release(alone);
  EXPECT_FALSE(fs::exists(alone / ".context"));
  // Only the workspace's own mark goes; the channels inside keep their records.
  EXPECT_TRUE(fs::exists(alone / "Notes/.context/config.json"));
  release(crowded);
  EXPECT_FALSE(fs::exists(crowded / ".context/workspace.json"));
  EXPECT_TRUE(fs::exists(crowded / ".context/index.sqlite"));
  release(f.work / "Unlisted");
  EXPECT_FALSE(fs::exists(f.work / "Unlisted/.context"));
  release(f.work / "Gone");
  // The entry in another letter case is not the released path.
  EXPECT_EQ(f.listed(), (std::vector<std::string>{(f.work / "ALONE").string()}));
}

TEST(LocalWorkspaceMarks, ChannelKeptHere) {
  LocalFixture f;
  struct Case {
    const char* record;
    bool kept;
  };
  // The mere presence of a server id settles it: even an empty `organizationId` means the channel
  // is not kept here. So does one entry in `docs`, or the word "true" in place of the boolean.
  const Case cases[] = {
      {R"({"docs":{},"keptOnThisComputer":true})", true},
      {R"({"docs":{},"keptOnThisComputer":true,"serverVaultId":"v"})", false},
      {R"({"docs":{},"keptOnThisComputer":true,"organizationId":""})", false},
      {R"({"docs":{"a":{}},"keptOnThisComputer":true})", false},
      {R"({"keptOnThisComputer":"true"})", false},
      {"{broken", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a numbered folder of its own, so no record is read under another case's name.
    const fs::path channel = f.work / std::to_string(n++);
    testing::write_text(channel / ".context/config.json", c.record);
    expect_json(call_handler(f.app, &channel_kept_here_command, "channel_kept_here", R"({"path":)" + quoted(channel.string()) + "}"),
                c.kept ? "true" : "false");
  }
  // A folder that does not exist gets a plain false, not an error.
  expect_json(call_handler(f.app, &channel_kept_here_command, "channel_kept_here", R"({"path":"/no/such/folder"})"), "false");
}

// A server workspace's folder with three synced channels, one channel of another workspace, and
// the settings recording the folder for it.
struct EndedFixture : LocalFixture {
  // `work` belongs to the base class, which is fully built before this initializer runs.
  fs::path w = work / "Acme";
  // The server is spelled without the capitals and the trailing slash that the channel records
  // below use, so keeping works only if servers are compared in a normalized form.
  std::string key = R"({"server":"https://sync.example","orgId":"org1","accountUserId":"u1","orgName":"Acme"})";
  // Holds the exact text of each channel's record, in the order One, Two, Three, so that a
  // rollback can be checked byte for byte.
  std::vector<std::string> records;

  EndedFixture() {
    const char* names[] = {"One", "Two", "Three"};
    for (const char* name : names) {
      // Only `Two` carries `broughtIn`, which lets the tests see that field survive while the
      // server ids are dropped.
      std::string record = std::string(R"({"organizationId":"org1","serverVaultId":"v-)") + name +
                           R"(","accountUserId":"u1","server":"https://SYNC.example/","docs":{"a.md":{}})" +
                           (std::string(name) == "Two" ? R"(,"broughtIn":"2024")" : "") + "}";
      testing::write_text(w / name / ".context/config.json", record);
      records.push_back(record);
    }
    testing::write_text(w / "Foreign/.context/config.json", R"({"organizationId":"org2","serverVaultId":"x"})");
    core::AppConfig config;
    // The second record belongs to another organization and must still be there after the first
    // workspace has been kept.
    config.workspace_folders = {{"https://sync.example", "org1", "u1", w.string(), "Acme"},
                                {"https://sync.example", "org3", "u1", (work / "Other").string(), std::nullopt}};
    config.local_workspaces = {{"/elsewhere"}};
    save(config);
  }

  core::Answer keep(const std::vector<fs::path>& channels, const fs::path& folder, const std::string& with_key) {
    std::string list = "[";
    // The list starts as "[", so a size above 1 means a channel has already been added and a comma
    // is due.
    for (const auto& channel : channels) list += (list.size() > 1 ? "," : "") + quoted(channel.string());
    return call_handler(app, &keep_ended_workspace_command, "keep_ended_workspace",
                     R"({"key":)" + with_key + R"(,"workspace":)" + quoted(folder.string()) + R"(,"channels":)" + list + "]}");
  }
  core::Answer keep(const std::vector<fs::path>& channels) { return keep(channels, w, key); }
  std::vector<fs::path> three() { return {w / "One", w / "Two", w / "Three"}; }
};

TEST(KeepEndedWorkspace, KeepsTheFolderAndItsChannelsAndMovesTheSettings) {
  EndedFixture f;
  // The target here is the very workspace being kept and the settings record this folder for it,
  // so the old mark does not stand in the way. Its `stale` field shows that the mark is written
  // anew.
  testing::write_text(f.w / ".context/workspace.json", R"({"keptOnThisComputer":true,"stale":1,"syncingTo":{"server":"https://sync.example","orgId":"org1"}})");
  fs::create_directories(f.w / "Deep/Er");
  std::vector<fs::path> channels = f.three();
  // Added to the three real channels are one of another organization, a nested folder without a
  // record, a missing one, and two that repeat channels already in the list, one of them in
  // another spelling.
  for (const fs::path& more : {f.w / "Foreign", f.w / "Deep/Er", f.w / "Missing", f.w / "./One", f.w / "Two"}) channels.push_back(more);
  auto answer = f.keep(channels);
  const std::string ws = f.w.string();
  // Repeated channels appear neither twice nor under `left`, which names the other three in the
  // order they were asked for. The one unsettled channel is `Foreign`: it lies in the folder with
  // a server id, but is not kept here.
  expect_json(answer, R"({"workspace":{"name":"Acme","path":)" + quoted(ws) + R"(,"channels":[{"name":"One","path":)" +
                          quoted(ws + "/One") + R"(},{"name":"Three","path":)" + quoted(ws + "/Three") +
                          R"(},{"name":"Two","path":)" + quoted(ws + "/Two") + R"(}],"unsettledChannels":1},"left":[)" +
                          quoted(ws + "/Foreign") + "," + quoted(ws + "/Deep/Er") + "," + quoted(ws + "/Missing") + "]}");
  // Becoming local drops the organization, vault, account and server fields and empties `docs`.
  EXPECT_EQ(testing::read_text(f.w / "One/.context/config.json"), R"({"docs":{},"keptOnThisComputer":true})");
  EXPECT_EQ(testing::read_text(f.w / "Two/.context/config.json"), R"({"broughtIn":"2024","docs":{},"keptOnThisComputer":true})");
  EXPECT_EQ(testing::read_text(f.w / ".context/workspace.json"),
            R"({"endedFrom":{"orgId":"org1","server":"https://sync.example"},"keptOnThisComputer":true,"name":"Acme"})");
  const core::AppConfig config = f.settings();
  // The workspace moves from one list to the other: its folder record for org1 is gone and its
  // path is appended after the entry that was already there.
  EXPECT_EQ(f.listed(), (std::vector<std::string>{"/elsewhere", ws}));
  ASSERT_EQ(config.workspace_folders.size(), 1u);
  EXPECT_EQ(config.workspace_folders[0].org_id, "org3");

  // Once more: everything is already kept, nothing is saved or written.
  const std::string settings = testing::read_text(f.env.config_file());
  // An unchanged time stamp shows that the mark was not rewritten, which equal contents alone
  // would not prove.
  const auto stamp = fs::last_write_time(f.w / ".context/workspace.json");
  answer = f.keep(f.three());
  EXPECT_EQ(answer.kind, core::Answer::Kind::json) << answer.data;
  EXPECT_TRUE(answer.data.ends_with(R"(,"left":[]})")) << answer.data;
  EXPECT_EQ(testing::read_text(f.env.config_file()), settings);
  EXPECT_EQ(fs::last_write_time(f.w / ".context/workspace.json"), stamp);
}

TEST(KeepEndedWorkspace, RefusalsChangeNothing) {
  EndedFixture f;
  fs::create_directory_symlink(f.w, f.work / "Link");
  fs::create_directories(f.work / "Ctx");
  // `Ctx` is a real folder, but its `.context` leads into channel `One`, so writing a mark there
  // would land in that channel.
  fs::create_directory_symlink(f.w / "One/.context", f.work / "Ctx/.context");
  testing::write_text(f.work / "file", "");
  // The settings record `Other` for org3. It also has a mark, yet the refusal speaks of another
  // workspace's folder, so the settings' record decides before the mark does.
  testing::write_text(f.work / "Other/.context/workspace.json", R"({"keptOnThisComputer":true})");
  fs::create_directories(f.work / "Plain");
  testing::write_text(f.work / "Elsewhere/.context/workspace.json",
                      R"({"keptOnThisComputer":true,"syncingTo":{"server":"https://sync.example","orgId":"org9"}})");
  // `Same` syncs to the right organization, but the settings record a different folder for it. A
  // matching sync target alone does not make a folder the workspace's own.
  testing::write_text(f.work / "Same/.context/workspace.json",
                      R"({"keptOnThisComputer":true,"syncingTo":{"server":"https://sync.example","orgId":"org1"}})");
  const std::string another_local = "That folder is another workspace kept on this computer.";
  struct Case {
    fs::path folder;
    std::string key, refusal;
  };
  const Case cases[] = {
      {f.w, R"({"server":"s","orgId":"o","accountUserId":"  "})", "invalid workspace"},
      {f.work / "Link", f.key, "That folder is a link. A workspace is kept on this computer only in its own folder."},
      {f.work / "Ctx", f.key, "That folder's .context is a link. A workspace is kept on this computer only in its own folder."},
      {f.work / "gone", f.key, "The workspace's folder is not there."},
      {f.work / "file", f.key, "The workspace's folder is not there."},
      {f.work / "Other", f.key, "That folder is another workspace's folder."},
      {f.work / "Plain", f.key, "That folder is not the workspace's folder."},
      {f.work / "Elsewhere", f.key, another_local},
      {f.work / "Same", f.key, another_local},
  };
  const std::string before = testing::read_text(f.env.config_file());
  for (const auto& c : cases) {
    expect_refusal(f.keep(f.three(), c.folder, c.key), c.refusal);
  }
  // `Foreign` is in the folder but belongs to another organization, and `Plain` lies outside it.
  // With no usable channel at all the command stops, just as it does for the empty list.
  expect_refusal(f.keep({f.w / "Foreign", f.work / "Plain"}), "None of the workspace's channels is in its folder.");
  expect_refusal(f.keep({}), "None of the workspace's channels is in its folder.");
  EXPECT_EQ(testing::read_text(f.env.config_file()), before);
  EXPECT_EQ(testing::read_text(f.w / "One/.context/config.json"), f.records[0]);
  // The workspace folder had no `.context` to begin with, and a refusal must not leave one behind.
  EXPECT_FALSE(fs::exists(f.w / ".context"));
}

TEST(KeepEndedWorkspace, AFailedRecordPutsBackTheRecordsAndTheSettings) {
  EndedFixture f;
  const std::string settings = testing::read_text(f.env.config_file());
  core::Answer answer;
  {
    // The third write is chosen so that `One` and `Two` have already been rewritten when `Three`
    // fails, which gives the command something to put back.
    FailStep fail(kWriteKeptRecord, 3);
    answer = f.keep(f.three());
  }
  ASSERT_EQ(answer.kind, core::Answer::Kind::error);
  EXPECT_EQ(answer.data, "Couldn't write the file " + (f.w / "Three/.context/config.json").string() + ": Permission denied (os error 13)");
  const char* names[] = {"One", "Two", "Three"};
  // The server ids and the `docs` entries must come back exactly, since they are what ties the
  // channels to their server workspace.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(testing::read_text(f.w / names[i] / ".context/config.json"), f.records[i]) << names[i];
  EXPECT_EQ(testing::read_text(f.env.config_file()), settings);
  EXPECT_FALSE(fs::exists(f.w / ".context/workspace.json"));

  // The mark's write failing is undone the same way.
  {
    FailStep fail(kWriteKeptMark);
    EXPECT_EQ(f.keep(f.three()).kind, core::Answer::Kind::error);
  }
  EXPECT_EQ(testing::read_text(f.w / "Two/.context/config.json"), f.records[1]);
  EXPECT_EQ(testing::read_text(f.env.config_file()), settings);

  // When the kept folder cannot be read back, everything written stays.
  {
    // By this step the records, the mark and the settings have been written, so the error answer
    // does not mean that nothing changed.
    FailStep fail(kReadKeptWorkspace);
    expect_refusal(f.keep(f.three()), "The workspace could not be kept on this computer.");
  }
  EXPECT_EQ(testing::read_text(f.w / "One/.context/config.json"), R"({"docs":{},"keptOnThisComputer":true})");
  EXPECT_TRUE(fs::exists(f.w / ".context/workspace.json"));
  EXPECT_EQ(f.listed(), (std::vector<std::string>{"/elsewhere", f.w.string()}));
}

TEST(KeepEndedWorkspace, AFolderWhoseMarkSaysItEndedHereIsKeptAgain) {
  EndedFixture f;
  core::AppConfig config = f.settings();
  // This removes the folder record for org1, so the settings no longer connect the folder with the
  // key and only `endedFrom` in the mark can.
  config.workspace_folders.erase(config.workspace_folders.begin());
  f.save(config);
  const std::string other = R"({"orgId":"org9","server":"https://b"})";
  testing::write_text(f.w / ".context/workspace.json",
                      R"({"endedFrom":{"orgId":"org1","server":" HTTPS://sync.example/ "},"keptOnThisComputer":true,"syncingTo":)" +
                          other + "}");
  // Syncing elsewhere refuses until the target is cleared ...
  expect_refusal(f.keep(f.three()), "That folder is another workspace kept on this computer.");
  testing::write_text(f.w / ".context/workspace.json",
                      R"({"endedFrom":{"orgId":"org1","server":" HTTPS://sync.example/ "},"keptOnThisComputer":true})");
  auto answer = f.keep(f.three());
  EXPECT_EQ(answer.kind, core::Answer::Kind::json) << answer.data;
  // `endedFrom` was matched despite its spaces, capitals and trailing slash, and is written back
  // in the normalized spelling. The channels still had their server records, so this run really
  // converts them.
  EXPECT_EQ(testing::read_text(f.w / ".context/workspace.json"),
            R"({"endedFrom":{"orgId":"org1","server":"https://sync.example"},"keptOnThisComputer":true,"name":"Acme"})");
}

TEST(WorkspaceIterators, NextLocalChannelAndTheListSteps) {
  testing::ScratchFolder s;
  // The only folder that qualifies. The others fail by an array record, an empty object, a server
  // id, being a file, having no record, or being a link.
  testing::write_text(s / "kept/.context/config.json", R"({"docs":{},"keptOnThisComputer":true})");
  testing::write_text(s / "array/.context/config.json", "[true]");
  testing::write_text(s / "empty/.context/config.json", "{}");
  testing::write_text(s / "synced/.context/config.json", R"({"keptOnThisComputer":true,"serverVaultId":"v"})");
  testing::write_text(s / "file", "");
  fs::create_directories(s / "bare");
  fs::create_directory_symlink(s / "kept", s / "link");
  // The slash at the end must not be doubled in the channel paths, as the comparison with "/kept"
  // shows.
  auto listing = list_local_channels(s.path().string() + "/");
  ASSERT_TRUE(listing);
  auto first = next_local_channel(*listing);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (records::LocalChannel{"kept", s.path().string() + "/kept"}));
  // Directory order is not fixed, so the unsuitable entries may come before or after `kept`. Both
  // calls together show that each of them is passed over.
  EXPECT_FALSE(next_local_channel(*listing));
  EXPECT_FALSE(list_local_channels((s / "gone").string()));

  const records::WorkspaceKey key{" HTTPS://S ", "org", "u", std::nullopt};
  // The first and last records match the key and lead to the same real folder, though the last
  // spells it "./kept/". The second differs in organization and the third in folder, so both must
  // stay, in their order.
  const std::vector<records::WorkspaceFolderRecord> records = {
      {"https://s", "org", "u", (s / "kept").string(), std::nullopt},
      {"https://s", "org2", "u", (s / "kept").string(), std::nullopt},
      {"https://s", "org", "u", (s / "gone").string(), std::nullopt},
      {"https://s", "org", "u", (s / "./kept/").string(), "Again"},
  };
  auto without = workspace_folders_without(records, fs::canonical(s / "kept"), key);
  ASSERT_EQ(without.size(), 2u);
  EXPECT_EQ(without[0], records[1]);
  EXPECT_EQ(without[1], records[2]);

  const std::vector<std::string> former = {"Plan", "Ideas"};
  EXPECT_EQ(current_and_former_names(std::string("Plans"), former), (std::vector<std::string_view>{"Plans", "Plan", "Ideas"}));
  // Without a current name the list is empty; it does not hold an empty string.
  EXPECT_TRUE(current_and_former_names(std::nullopt, {}).empty());
}

}  // namespace
}  // namespace tavlen::workspaces
