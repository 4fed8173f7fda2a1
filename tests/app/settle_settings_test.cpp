/*
 * Checks what reading the settings puts right on the way: the channels folder, a settings file
 * that cannot be read, and a folder rename that was cut short. The usual path is to lay out files
 * in a SettingsEnv, read through a new SettingsStore, then compare the returned config, the bytes
 * on disk and the log lines. The files have to be in place before that first read, because it does
 * the settling. The folder rules and the journal's file form are also tested by direct calls.
 */
#include "app/settle_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <unistd.h>

#include "base/clock.h"
#include "json/record.h"
#include "support/file_text.h"
#include "support/settings_env.h"
#include "vaults/vaults_root_settings.h"
#include "workspaces/rename_journal.h"

namespace tavlen::app {
namespace {

using namespace tavlen::core;  // the settings record and store

using testing::read_text;
using testing::SettingsEnv;
using testing::write_text;

std::string text_of(const std::filesystem::path& p) { return p.string(); }

// What a read gives when nothing usable is stored: each field at its default except the channels
// folder, which is named under the home folder.
AppConfig settled_defaults(const SettingsEnv& env) {
  AppConfig c;
  c.vaults_root = text_of(env.home() / "tavlen Vaults");
  return c;
}

TEST(SettleSettings, FirstRunSettlesAndWritesTheDefaultChannelsFolder) {
  SettingsEnv env;
  core::SettingsStore store;
  core::AppConfig config = read_app_config(store);
  EXPECT_EQ(config, settled_defaults(env));
  EXPECT_FALSE(config.vaults_root_chosen);
  // Equal text shows that the settled config was also saved, not just returned.
  EXPECT_EQ(read_text(env.config_file()), core::serialize_app_config(config));
  auto lines = env.lines_with("[config] channels folder settled: (none) -> ");
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(env.lines_with("[WARN]").size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(env.home() / "tavlen Vaults"));  // named, not created
}

// Calls the rule directly with made-up paths; the sync test is passed in, so no folder has to
// exist.
TEST(SettleSettings, ChannelsFolderRules) {
  const std::filesystem::path home = "/home/ana";
  const std::filesystem::path def = home / "tavlen Vaults";
  const std::string earlier = "/home/ana/Documents/Orvek Vaults";
  // Counts a path as synced when it has "/Dropbox/" in it, with exact letter case.
  auto synced = [](const std::filesystem::path& p) { return p.string().find("/Dropbox/") != std::string::npos; };
  struct Case {
    const char* label;
    std::optional<std::string> root;
    bool chosen;
    std::vector<std::string> previous;
    std::optional<std::string> want_root;
    std::vector<std::string> want_previous;
  };
  // A root the user did not choose gives way to the default when it is missing, is the earlier
  // default, or lies in a sync folder under the new or the old default name. The root given up
  // joins the end of the previous list unless already there: earlier with {"/x"} listed leaves
  // {"/x", earlier}. Names are compared with letter case, so "Tavlen Vaults" in a sync folder
  // stays. Spelling is kept as stored, trailing slash included.
  const Case cases[] = {
      {"none", std::nullopt, false, {}, def.string(), {}},
      {"earlier default", earlier, false, {"/x"}, def.string(), {"/x", earlier}},
      {"earlier default, spelled with a trailing slash", earlier + "/", false, {}, def.string(), {earlier + "/"}},
      {"earlier default already listed", earlier, false, {earlier}, def.string(), {earlier}},
      {"earlier default, chosen", earlier, true, {}, earlier, {}},
      {"default-named in a sync folder", "/home/ana/Dropbox/tavlen Vaults", false, {}, def.string(),
       {"/home/ana/Dropbox/tavlen Vaults"}},
      {"old name in a sync folder", "/home/ana/Dropbox/Orvek Vaults", false, {}, def.string(),
       {"/home/ana/Dropbox/Orvek Vaults"}},
      {"default-named elsewhere", "/srv/tavlen Vaults", false, {}, "/srv/tavlen Vaults", {}},
      {"other case in a sync folder", "/home/ana/Dropbox/Tavlen Vaults", false, {}, "/home/ana/Dropbox/Tavlen Vaults", {}},
      {"other name in a sync folder", "/home/ana/Dropbox/Notes", false, {}, "/home/ana/Dropbox/Notes", {}},
      {"default already", def.string() + "/", false, {}, def.string() + "/", {}},
  };
  for (const auto& c : cases) {
    core::AppConfig config;
    config.vaults_root = c.root;
    config.vaults_root_chosen = c.chosen;
    config.previous_vaults_roots = c.previous;
    // Changes the config in place and returns the folder to use, so both results are checked.
    auto in_use = vaults::settle_vaults_root(config, home, def, synced);
    EXPECT_EQ(config.vaults_root, c.want_root) << c.label;
    EXPECT_EQ(config.previous_vaults_roots, c.want_previous) << c.label;
    // Paths with and without a trailing slash compare unequal, so in the last case the returned
    // folder has to keep its slash too.
    EXPECT_EQ(in_use, std::filesystem::path(*c.want_root)) << c.label;
    // Settling moves the root but does not turn a default into a choice, or a choice into a
    // default.
    EXPECT_EQ(config.vaults_root_chosen, c.chosen) << c.label;
  }
}

TEST(SettleSettings, EarlierDefaultMovesOnceWithOneSave) {
  SettingsEnv env;
  core::AppConfig stored;
  const std::string earlier = text_of(env.home() / "Documents" / "Orvek Vaults");
  // The chosen flag is left at false, which is what lets this root be moved.
  stored.vaults_root = earlier;
  write_text(env.config_file(), core::serialize_app_config(stored));
  core::SettingsStore store;
  AppConfig config = read_app_config(store);
  EXPECT_EQ(config.vaults_root, text_of(env.home() / "tavlen Vaults"));
  // The folder given up is remembered, so it is not lost from the settings when the root moves.
  EXPECT_EQ(config.previous_vaults_roots, std::vector<std::string>{earlier});
  EXPECT_EQ(env.lines_with("[config] channels folder settled: ").size(), 1u);
  EXPECT_EQ(read_text(env.config_file()), serialize_app_config(config));
}

TEST(SettleSettings, SettledFileIsLeftAlone) {
  SettingsEnv env;
  // An unknown member would be dropped by any save: its presence shows nothing was written.
  std::string text = "{\"vaults_root\": \"" + text_of(env.home() / "tavlen Vaults") + "\", \"keep\": 1}";
  write_text(env.config_file(), text);
  core::SettingsStore store;
  // The unknown member is passed over on reading; it does not make the file unreadable.
  EXPECT_EQ(core::read_app_config(store), settled_defaults(env));
  EXPECT_EQ(read_text(env.config_file()), text);
  EXPECT_TRUE(env.lines_with("[config]").empty());
}

// Each unreadable file is kept aside byte for byte; the new file is the settled defaults; the
// warning names the cause.
TEST(SettleSettings, UnreadableFilesAreKeptAside) {
  struct Case {
    std::string bytes;
    std::string warning;
  };
  // In turn: a byte order mark before the JSON, a negative openedAt, a repeated field and bytes
  // that are not UTF-8. Each file also carries a server address, yet the result is plain defaults:
  // nothing is salvaged from a file that fails in part.
  const Case cases[] = {
      {"\xEF\xBB\xBF{\"server_url\": \"https://s\"}", "is not readable JSON"},
      {R"({"server_url": "https://s", "recent_vaults": [{"path": "/a", "name": "a", "openedAt": -1}]})",
       "is not readable JSON"},
      {R"({"server_url": "https://s", "server_url": "https://t"})", "is not readable JSON (duplicate field `server_url`"},
      {"{\"server_url\": \"https://s\xFF\xFE\"}", "(stream did not contain valid UTF-8) — using defaults"},
  };
  for (const auto& c : cases) {
    SettingsEnv env;
    write_text(env.config_file(), c.bytes);
    core::SettingsStore store;
    core::AppConfig config = read_app_config(store);
    EXPECT_EQ(config, settled_defaults(env));
    EXPECT_EQ(read_text(env.config_file()), core::serialize_app_config(config));
    auto aside = env.names_starting("config.json.unreadable-");
    // Stops here unless there is exactly one, since the next line indexes the list.
    ASSERT_EQ(aside.size(), 1u) << c.warning;
    EXPECT_EQ(read_text(env.settings_folder() / aside[0]), c.bytes);
    EXPECT_EQ(env.lines_with(c.warning).size(), 1u) << c.warning;
    EXPECT_EQ(env.lines_with("[config] kept the unreadable ").size(), 1u);
  }
}

// A folder or a pipe in the file's place is not read (a pipe is never waited on) but kept aside.
TEST(SettleSettings, AFolderOrPipeInPlaceOfTheFileIsKeptAside) {
  struct Case {
    std::filesystem::file_type type;
    std::string cause;
  };
  const Case cases[] = {{std::filesystem::file_type::directory, "Is a directory (os error 21)"},
                        {std::filesystem::file_type::fifo, "not a regular file"}};
  for (const auto& c : cases) {
    SettingsEnv env;
    // Made by hand because mkfifo and create_directory do not create missing parents.
    std::filesystem::create_directories(env.settings_folder());
    if (c.type == std::filesystem::file_type::fifo) {
      ASSERT_EQ(::mkfifo(env.config_file().c_str(), 0600), 0);
    } else {
      std::filesystem::create_directory(env.config_file());
    }
    core::SettingsStore store;
    EXPECT_EQ(read_app_config(store), settled_defaults(env));
    // The name now belongs to a regular file holding the defaults, so the folder or pipe was moved
    // out of the way first.
    EXPECT_EQ(read_text(env.config_file()), core::serialize_app_config(settled_defaults(env)));
    auto aside = env.names_starting("config.json.unreadable-");
    ASSERT_EQ(aside.size(), 1u) << c.cause;
    // Looks at the entry without opening it, as opening a pipe for reading could block. The
    // unchanged type shows that the thing itself was renamed aside.
    EXPECT_EQ(std::filesystem::symlink_status(env.settings_folder() / aside[0]).type(), c.type);
    EXPECT_EQ(env.lines_with("(" + c.cause + ") — using defaults").size(), 1u) << c.cause;
  }
}

// A save that comes before any read still keeps the unreadable file aside first.
TEST(SettleSettings, FirstSaveBeforeAnyReadKeepsTheUnreadableFileAside) {
  SettingsEnv env;
  // Valid JSON of the wrong shape, a number where a list belongs, counts as unreadable too.
  write_text(env.config_file(), "{\"recent_vaults\": 7}");
  core::SettingsStore store;
  core::AppConfig mine;
  mine.server_url = "https://mine";
  ASSERT_TRUE(core::save_app_config(store, mine));
  EXPECT_EQ(read_text(env.config_file()), core::serialize_app_config(mine));
  auto aside = env.names_starting("config.json.unreadable-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(env.settings_folder() / aside[0]), "{\"recent_vaults\": 7}");
  // The read after the save returns exactly what was saved; no channels folder is settled into it.
  EXPECT_EQ(core::read_app_config(store), mine);
}

TEST(SettleSettings, ClashingNamesAsideTakeTheNextNumber) {
  SettingsEnv env;
  write_text(env.config_file(), "first");
  {
    // This store lives only in the inner block; the second file below is read through a store of
    // its own that has not read anything yet.
    core::SettingsStore store;
    core::read_app_config(store);
  }
  auto aside = env.names_starting("config.json.unreadable-");
  ASSERT_EQ(aside.size(), 1u);
  // The clock cannot be forced, so every name of the next seconds is taken already.
  const std::uint64_t ms = std::stoull(aside[0].substr(std::string("config.json.unreadable-").size()));
  // Takes the names from ms + 1 to ms + 4999. If ms is 1000000, these are 1000001 to 1004999.
  for (std::uint64_t t = ms + 1; t < ms + 5000; ++t) {
    write_text(env.settings_folder() / ("config.json.unreadable-" + std::to_string(t)), "taken");
  }
  write_text(env.config_file(), "second");
  const std::uint64_t now_ms = base::unix_ms_now();
  // Asks for more than a second of taken names to be left. With ms at 1000000 the test is skipped
  // from 1004000 on, since a later rename could land on a free name and get no number.
  if (now_ms + 1000 >= ms + 5000) GTEST_SKIP() << "the clock passed the prepared names on this busy machine";
  core::SettingsStore store;
  core::read_app_config(store);
  std::vector<std::string> second;
  // The new name depends on the clock, so the file is found by its contents.
  for (auto& name : env.names_starting("config.json.unreadable-")) {
    if (read_text(env.settings_folder() / name) == "second") second.push_back(name);
  }
  ASSERT_EQ(second.size(), 1u);
  // The time was taken, so the name got "-2" at its end and no file already there was overwritten.
  EXPECT_TRUE(second[0].ends_with("-2")) << second[0];
  EXPECT_EQ(read_text(env.settings_folder() / aside[0]), "first");
}

// When the unreadable file cannot be renamed aside, no save replaces it during the run.
TEST(SettleSettings, FileThatCannotBeKeptAsideIsNeverReplaced) {
  testing::ScratchFolder scratch;
  // A folder path so long that "config.json" fits but "config.json.unreadable-<ms>" does not.
  std::filesystem::path folder = scratch.path();
  while (folder.string().size() < 4000) folder /= std::string(200, 'd');
  folder /= std::string(4070 - folder.string().size() - 1, 'e');
  std::filesystem::create_directories(folder);
  write_text(folder / "config.json", "{broken");
  // Both places of the store point to the long folder, so its settings are not those of env.
  auto here = [&] { return std::expected<std::filesystem::path, std::string>(folder); };
  // Still needed for the home folder and for the log lines checked below.
  SettingsEnv env;
  core::SettingsStore store({here, here});
  core::AppConfig config = read_app_config(store);
  EXPECT_EQ(read_text(folder / "config.json"), "{broken");
  // The read itself succeeds and settles a config in memory; only saving it fails, and that is
  // logged once.
  EXPECT_EQ(env.lines_with("[config] couldn't save the settled vaults folder: couldn't write the settings file ").size(), 1u);
  config.server_url = "https://s";
  auto saved = core::save_app_config(store, config);
  ASSERT_FALSE(saved);
  // The save is refused with the cause of the failed rename, error 36 being "File name too long"
  // on Linux.
  EXPECT_NE(saved.error().find(": the unreadable file could not be kept aside (File name too long (os error 36))"),
            std::string::npos)
      << saved.error();
  EXPECT_EQ(read_text(folder / "config.json"), "{broken");
}

// ---- the rename journal

records::WorkspaceKey acme_key() { return {" HTTPS://Sync.Example ", "org1", "user1", "Acme"}; }

// The state left by a rename that was interrupted: the settings still name the old folder and the
// journal names both. Neither folder is created here; each test makes the ones its case needs
// before reading.
struct JournalFixture {
  SettingsEnv env;
  std::filesystem::path from = env.root() / "work" / "Acme";
  std::filesystem::path to = env.root() / "work" / "Acme 2";
  AppConfig stored;

  JournalFixture() {
    stored.vaults_root = text_of(env.home() / "tavlen Vaults");
    // Both records have the same path but different organisations. The journal's key names org1,
    // so the org2 record has to stay as it is even though its path matches.
    stored.workspace_folders = {{"https://sync.example", "org1", "user1", from.string(), std::nullopt},
                                {"https://sync.example", "org2", "user1", from.string(), std::nullopt}};
    // "Acme Old" begins with the same letters as "Acme" but is not inside it, so only the first
    // entry may move. This catches a replacement done on bare text prefixes.
    stored.recent_vaults = {{text_of(from / "Notes"), "Notes", 1}, {text_of(env.root() / "work" / "Acme Old" / "Notes"), "Notes", 2}};
    stored.last_vault = from.string();
    stored.previous_vaults_roots = {text_of(from / "old root")};
    // Comes before the journal, which is written only where the settings folder already exists.
    write_text(env.config_file(), core::serialize_app_config(stored));
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_TRUE(workspaces::write_rename_journal(env.journal_file(), acme_key(), from, to));
  }
};

TEST(SettleSettings, JournalFileForm) {
  SettingsEnv env;
  const workspaces::Journal journal{"/w/A", "/w/B", {"s", "o", "u", std::nullopt}};
  std::filesystem::create_directories(env.settings_folder());  // the journal is written only beside the settings
  ASSERT_TRUE(workspaces::write_rename_journal(env.journal_file(), journal.key, journal.from, journal.to));
  EXPECT_EQ(read_text(env.journal_file()),
            R"({"from":"/w/A","to":"/w/B","key":{"server":"s","orgId":"o","accountUserId":"u","orgName":null}})");
  EXPECT_EQ(workspaces::read_rename_journal(env.journal_file()), journal);
  // The same journal as a plain array, its values in field order, is read as well. The key's array
  // stops after three values, which leaves the organisation name unset.
  write_text(env.journal_file(), R"(["/w/A", "/w/B", ["s", "o", "u"]])");
  EXPECT_EQ(workspaces::read_rename_journal(env.journal_file()), journal);
  // A key without its account id, text after the end of the JSON, and a byte order mark each make
  // the journal unreadable.
  for (const char* bad : {R"({"from":"/a","to":"/b","key":{"server":"s","orgId":"o"}})",
                          R"(["/a", "/b", ["s", "o", "u"]] x)", "\xEF\xBB\xBF[]"}) {
    write_text(env.journal_file(), bad);
    EXPECT_FALSE(workspaces::read_rename_journal(env.journal_file())) << bad;
  }
  // A file that does not exist gives no journal either.
  EXPECT_FALSE(workspaces::read_rename_journal(env.root() / "missing.json"));
}

TEST(SettleSettings, JournalWithOnlyTheNewFolderMovesTheRecord) {
  JournalFixture f;
  // Only the new name exists, so the folder was renamed and just the record is behind.
  std::filesystem::create_directories(f.to);
  core::SettingsStore store;
  core::AppConfig config = read_app_config(store);
  AppConfig want = f.stored;
  want.workspace_folders[0].path = f.to.string();
  // The record had no organisation name; it takes the one in the journal's key.
  want.workspace_folders[0].org_name = "Acme";
  want.recent_vaults[0].path = text_of(f.to / "Notes");
  want.last_vault = f.to.string();
  want.previous_vaults_roots = {text_of(f.to / "old root")};
  EXPECT_EQ(config, want);
  EXPECT_EQ(read_text(f.env.config_file()), core::serialize_app_config(want));
  // Once settled, the journal is removed so that a later start does not apply it again.
  EXPECT_FALSE(std::filesystem::exists(f.env.journal_file()));
  EXPECT_EQ(f.env.lines_with("[workspace folder] a rename the app was stopped in is settled: the record follows the folder").size(), 1u);
}

TEST(SettleSettings, JournalMatchesARecordWhoseServerDiffersByTrailingSlashes) {
  // The first pair has the slash on the recorded side; the second has two on the journal's side,
  // and a capital letter.
  const std::pair<const char*, const char*> servers[] = {{"https://sync.example/", "https://sync.example"},
                                                         {"https://sync.example", "https://Sync.Example//"}};
  for (const auto& [recorded, sent] : servers) {
    JournalFixture f;
    f.stored.workspace_folders[0].server = recorded;
    write_text(f.env.config_file(), core::serialize_app_config(f.stored));
    // Replaces the fixture's journal, whose key has no trailing slash.
    ASSERT_TRUE(workspaces::write_rename_journal(f.env.journal_file(), {sent, "org1", "user1", "Acme"}, f.from, f.to));
    std::filesystem::create_directories(f.to);
    core::SettingsStore store;
    core::AppConfig config = read_app_config(store);
    EXPECT_EQ(config.workspace_folders[0].path, f.to.string()) << recorded << " / " << sent;
    EXPECT_EQ(config.last_vault, f.to.string()) << recorded << " / " << sent;
    EXPECT_EQ(read_text(f.env.config_file()), core::serialize_app_config(config));
    EXPECT_FALSE(std::filesystem::exists(f.env.journal_file()));
  }
}

TEST(SettleSettings, JournalCasesThatChangeNoRecord) {
  enum class Disk { only_from, only_to_no_record, both, neither_record_at_from, neither_no_record, unreadable };
  struct Case {
    Disk disk;
    bool journal_kept;
    const char* warning;  // nullptr: no [workspace folder] line
  };
  // The journal outlives the read in one case only: neither folder is there but the record still
  // names the old one, so it cannot yet be told which name holds. In the others there is nothing
  // left to settle, and the journal goes.
  const Case cases[] = {
      {Disk::only_from, false, nullptr},
      {Disk::only_to_no_record, false, nullptr},
      {Disk::both, false, "[workspace folder] a rename journal found both names present; nothing was changed"},
      {Disk::neither_record_at_from, true, nullptr},
      {Disk::neither_no_record, false, "[workspace folder] a rename journal named folders that are gone; it is dropped"},
      {Disk::unreadable, false, "[workspace folder] a rename journal could not be read; it is ignored"},
  };
  for (const auto& c : cases) {
    JournalFixture f;
    // A scoped enum cannot be streamed into a failure message, so its number is used.
    const auto label = static_cast<int>(c.disk);
    if (c.disk == Disk::only_from || c.disk == Disk::both) std::filesystem::create_directories(f.from);
    if (c.disk == Disk::only_to_no_record || c.disk == Disk::both) std::filesystem::create_directories(f.to);
    if (c.disk == Disk::only_to_no_record || c.disk == Disk::neither_no_record) {
      // Changing the first record's organisation leaves none that matches the key, as the second
      // is org2 already.
      f.stored.workspace_folders[0].org_id = "someone else";
      write_text(f.env.config_file(), core::serialize_app_config(f.stored));
    }
    // Overwrites the fixture's good journal with one whose "from" is a number.
    if (c.disk == Disk::unreadable) write_text(f.env.journal_file(), "{\"from\": 1}");
    const std::string before = read_text(f.env.config_file());
    core::SettingsStore store;
    // The stored root is the settled default already, so a difference here could come only from
    // the journal.
    EXPECT_EQ(core::read_app_config(store), f.stored) << label;
    EXPECT_EQ(read_text(f.env.config_file()), before) << label;
    EXPECT_EQ(std::filesystem::exists(f.env.journal_file()), c.journal_kept) << label;
    auto lines = f.env.lines_with("[workspace folder]");
    // A case with a warning logs exactly one line; the others must pass without a word in the log.
    if (c.warning) {
      ASSERT_EQ(lines.size(), 1u) << label;
      EXPECT_NE(lines[0].find(c.warning), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("[WARN]"), std::string::npos) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty()) << label;
    }
  }
}

}  // namespace
}  // namespace tavlen::app
