/*
 * Pins down the text form of AppConfig and the store that caches and saves it. The first tests use
 * serialize_app_config and parse_app_config on plain strings: the exact output, the input that is
 * forgiven and the input that is refused. The later ones run a SettingsStore inside a SettingsEnv,
 * where read_app_config answers from the cache and save_app_config must change file and cache
 * together or not at all. A change is a read, an edit and a save, and with several threads all
 * three belong under the store's `config_write_lock`.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/file_text.h"
#include "support/settings_env.h"

namespace tavlen::core {
namespace {

using testing::read_text;
using testing::SettingsEnv;
using testing::write_text;

// Gives every field a value other than its default, so a field dropped by the writer or the reader
// makes the round trip unequal. The quotes, the line break, the zero time and the absent
// organisation name cover escaping and edge values. A new field of AppConfig needs a value here
// too.
AppConfig full_config() {
  AppConfig c;
  c.last_vault = "/home/ana/Vaults/Notes";
  c.recent_vaults = {{"/home/ana/Vaults/Notes", "Notes", 1700000000123}, {"/x/\"q\"", "q\n", 0}};
  c.server_url = "https://sync.example";
  c.vaults_root = "/home/ana/Vaults";
  c.vaults_root_chosen = true;
  c.previous_vaults_roots = {"/old/a", "/old/b"};
  c.workspace_folders = {{"https://s", "o1", "u1", "/w/Acme", "Acme"}, {"https://s", "o2", "u1", "/w/B", std::nullopt}};
  c.local_workspaces = {{"/home/ana/Local"}};
  return c;
}

// Absent values are written as null and not left out, empty lists stay on one line, and no line
// break follows the last brace. The comparison is byte for byte, so a new field or another order
// of fields fails here.
TEST(SettingsFile, DefaultsAreTheTenLines) {
  EXPECT_EQ(serialize_app_config(AppConfig{}),
            "{\n"
            "  \"last_vault\": null,\n"
            "  \"recent_vaults\": [],\n"
            "  \"server_url\": null,\n"
            "  \"vaults_root\": null,\n"
            "  \"vaults_root_chosen\": false,\n"
            "  \"previous_vaults_roots\": [],\n"
            "  \"workspace_folders\": [],\n"
            "  \"local_workspaces\": []\n"
            "}");
}

// Each level adds two spaces, and the time of a recent vault is stored under `openedAt`, unlike
// the other keys, which use underscores. The text is compared for a small config, while the full
// one is only read back.
TEST(SettingsFile, NestedRecordsAreIndentedAndReadBack) {
  AppConfig c;
  c.recent_vaults = {{"/a", "a", 5}};
  c.workspace_folders = {{"s", "o", "u", "/w", std::nullopt}};
  EXPECT_EQ(serialize_app_config(c),
            "{\n"
            "  \"last_vault\": null,\n"
            "  \"recent_vaults\": [\n"
            "    {\n"
            "      \"path\": \"/a\",\n"
            "      \"name\": \"a\",\n"
            "      \"openedAt\": 5\n"
            "    }\n"
            "  ],\n"
            "  \"server_url\": null,\n"
            "  \"vaults_root\": null,\n"
            "  \"vaults_root_chosen\": false,\n"
            "  \"previous_vaults_roots\": [],\n"
            "  \"workspace_folders\": [\n"
            "    {\n"
            "      \"server\": \"s\",\n"
            "      \"org_id\": \"o\",\n"
            "      \"account_user_id\": \"u\",\n"
            "      \"path\": \"/w\",\n"
            "      \"org_name\": null\n"
            "    }\n"
            "  ],\n"
            "  \"local_workspaces\": []\n"
            "}");
  auto full = full_config();
  auto back = parse_app_config(serialize_app_config(full));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, full);
}

// Unknown keys are skipped, missing fields keep their defaults, and a record may be an object or
// an array of its values in order. Each input is compared with a whole AppConfig, so a value
// landing in the wrong field is noticed too.
TEST(SettingsFile, LenientReading) {
  struct Case {
    const char* text;
    AppConfig want;
  };
  AppConfig root_only;
  root_only.vaults_root = "/v";
  // A top-level array fills the fields in order and may stop early: two elements set `last_vault`
  // and `recent_vaults`, and the other six fields keep their defaults.
  AppConfig short_array;
  short_array.last_vault = "/l";
  short_array.recent_vaults = {{"/r", "r", 7}};
  // In these two lists a bad entry is dropped and its neighbours stay. Of seven local workspaces
  // only `/a` and `/d` survive; the bare string, the wrong key, the arrays of two and of no
  // elements and the numeric path go. Of seven workspace folders `/p`, `/q` and `/r` survive; a
  // numeric name, six or three elements and a repeated `path` each cost the entry.
  AppConfig lists;
  lists.local_workspaces = {{"/a"}, {"/d"}};
  lists.workspace_folders = {{"s", "o", "u", "/p", std::nullopt}, {"s", "o", "u", "/q", std::nullopt},
                             {"s", "o", "u", "/r", "N"}};
  // `workspace_root` is accepted as another name for `vaults_root`. A null or a string in place of
  // either lenient list gives an empty list, whereas null for `recent_vaults` is refused in the
  // next test.
  const Case cases[] = {
      {R"({"workspace_root": "/v"})", root_only},
      {R"({"vaults_root": "/v", "other": {"deep": [1, 2]}, "another": null})", root_only},
      {"  {\"vaults_root\": \"/v\"}\n\t ", root_only},
      {R"(["/l", [["/r", "r", 7]]])", short_array},
      {R"(["/l", [{"name": "r", "extra": true, "openedAt": 7, "path": "/r"}]])", short_array},
      {R"({"local_workspaces": null, "workspace_folders": "x"})", AppConfig{}},
      {R"({"local_workspaces": [{"path": "/a"}, "/b", {"p": "/c"}, ["/d"], ["/e", "/f"], [], {"path": 1}],
          "workspace_folders": [
            {"server": "s", "org_id": "o", "account_user_id": "u", "path": "/p"},
            {"server": "s", "org_id": "o", "account_user_id": "u", "path": "/q", "org_name": null},
            {"server": "s", "org_id": "o", "account_user_id": "u", "path": "/x", "org_name": 5},
            ["s", "o", "u", "/r", "N"], ["s", "o", "u", "/y", "N", 6], ["s", "o", "u"],
            {"server": "s", "org_id": "o", "account_user_id": "u", "path": "/z", "path": 3}]})",
       lists},
  };
  for (const auto& c : cases) {
    auto got = parse_app_config(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// Here one fault rejects the whole text, and no partly filled config comes back. That includes a
// bad entry in `recent_vaults`, which is strict where the two workspace lists are lenient.
TEST(SettingsFile, RefusedFiles) {
  struct Case {
    std::string text;
    std::string message_part;
  };
  // Both names of the vaults root count as one field, so giving both is a duplicate, and even an
  // ignored key may not appear twice. `openedAt` takes only a non-negative whole number written
  // plainly: `1e3` is refused although it equals 1000. A recent vault given as an array needs
  // exactly three elements, and the top-level array refuses a ninth.
  const Case cases[] = {
      {"", "at line 1 column 0"},
      {"\xEF\xBB\xBF{}", ""},
      {"[]", "invalid length 0, expected struct AppConfig with 8 elements"},
      {R"({"vaults_root": "/a", "workspace_root": "/b"})", "duplicate field `vaults_root`"},
      {R"({"server_url": null, "server_url": null})", "duplicate field `server_url`"},
      {R"({"x": 1, "x": 2})", "duplicate field `x`"},
      {R"({"recent_vaults": null})", "invalid type: null, expected a sequence"},
      {R"({"previous_vaults_roots": null})", "expected a sequence"},
      {R"({"vaults_root_chosen": null})", "invalid type: null, expected a boolean"},
      {R"({"vaults_root": 5})", "expected a string"},
      {R"({"recent_vaults": [{"path": "/a", "name": "a", "openedAt": 1.5}]})", ""},
      {R"({"recent_vaults": [{"path": "/a", "name": "a", "openedAt": -1}]})", ""},
      {R"({"recent_vaults": [{"path": "/a", "name": "a", "openedAt": "5"}]})", ""},
      {R"({"recent_vaults": [{"path": "/a", "name": "a", "openedAt": 1e3}]})", ""},
      {R"({"recent_vaults": [{"path": "/a", "openedAt": 1}]})", "missing field `name`"},
      {R"({"recent_vaults": [{"path": "/a", "path": "/b", "name": "a", "openedAt": 1}]})", "duplicate field `path`"},
      {R"({"recent_vaults": [["/a", "a"]]})", "invalid length 2, expected struct RecentVault with 3 elements"},
      {R"({"recent_vaults": [["/a", "a", 1, 2]]})", "trailing characters"},
      {R"({"recent_vaults": [5]})", "expected struct RecentVault with 3 elements"},
      {R"(["/l", [], null, null, false, [], [], [], 9])", "trailing characters"},
      {R"({} x)", "trailing characters"},
      {R"("text")", "expected struct AppConfig"},
      {R"({"local_workspaces": [1, 2)", "at line 1"},
  };
  for (const auto& c : cases) {
    auto got = parse_app_config(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_NE(got.error().find(c.message_part), std::string::npos) << c.text << ": " << got.error();
    // The position is required of each refusal, whatever the row says about the rest of the
    // message.
    EXPECT_NE(got.error().find(" at line "), std::string::npos) << got.error();
  }
}

// A save has to reach both places: the file holds exactly the serialized text, and the next read
// returns the same config.
TEST(SettingsFile, SaveReplacesFileAndCacheReadsComeFromCache) {
  SettingsEnv env;
  SettingsStore store;
  AppConfig config = read_app_config(store);
  config.server_url = "https://s";
  ASSERT_TRUE(save_app_config(store, config));
  EXPECT_EQ(read_text(env.config_file()), serialize_app_config(config));

  // Later reads use the cached copy, not the file.
  write_text(env.config_file(), "garbage");
  // The garbage would not parse, so getting the saved config back proves that the file was not
  // read again. No file set aside as unreadable may appear either.
  EXPECT_EQ(read_app_config(store), config);
  EXPECT_EQ(env.names_starting("config.json.unreadable"), std::vector<std::string>{});
}

// The cache may change only once the file has been written. Otherwise the program would go on with
// settings that are gone at the next start.
TEST(SettingsFile, FailedSaveKeepsFileAndCache) {
  SettingsEnv env;
  SettingsStore store;
  AppConfig before = read_app_config(store);
  std::string on_disk = read_text(env.config_file());
  // A folder where the temporary file's rename must land makes the write fail.
  std::filesystem::remove(env.config_file());
  // This makes `config.json` a folder with something in it, and a file cannot be renamed over a
  // folder. The plain file had to be removed first, because no folder can be created where a file
  // stands.
  std::filesystem::create_directories(env.config_file() / "blocker");
  AppConfig changed = before;
  changed.server_url = "https://changed";
  auto saved = save_app_config(store, changed);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("couldn't write the settings file " + env.config_file().string() + ": "))
      << saved.error();
  EXPECT_EQ(read_app_config(store), before);
  // The one entry left is the blocking folder itself, so the failed save has cleaned up its
  // temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env.settings_folder()), {}), 1);
}

// With both places blocked, reading still works and gives a config, but saving has no path to
// write to and passes on the joined error of the folder search.
TEST(SettingsFile, SaveWithoutSettingsFolderAnswersTheLocationError) {
  SettingsEnv env;
  testing::write_text(env.settings_folder(), "x");
  testing::write_text(env.local_folder(), "x");
  SettingsStore store;
  AppConfig config = read_app_config(store);  // defaults, settled but not saved
  EXPECT_EQ(env.lines_with("[config] no settings file (").size(), 1u);
  AppConfig changed = config;
  changed.server_url = "https://s";
  auto saved = save_app_config(store, changed);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find(" — and the fallback failed too: "), std::string::npos);
  // The refused change must not show up in the cache, just as after a failed write.
  EXPECT_EQ(read_app_config(store), config);
}

// Each thread owns one field and changes it many times; with the write lock around every
// read-change-save no change is lost, in the cache or on disk.
TEST(SettingsFile, ConcurrentWritersOfDifferentFieldsLoseNothing) {
  SettingsEnv env;
  SettingsStore store;
  constexpr int kRounds = 150;
  // Runs one thread's rounds. A failed ASSERT inside returns from this lambda only: that thread
  // stops early, the others go on, and the test is still marked as failed.
  auto change = [&](auto edit) {
    for (int round = 1; round <= kRounds; ++round) {
      // Held from the read to the end of the save. With the lock around the save alone, two
      // threads could read the same config, and the later save would undo the earlier thread's
      // change.
      std::lock_guard lock(store.config_write_lock);
      AppConfig config = read_app_config(store);
      edit(config, round);
      auto saved = save_app_config(store, config);
      ASSERT_TRUE(saved) << saved.error();
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(change, [](AppConfig& c, int r) { c.server_url = "s" + std::to_string(r); });
  threads.emplace_back(change, [](AppConfig& c, int r) { c.last_vault = "/l" + std::to_string(r); });
  // The two growing lists are the strictest check, since a single lost round leaves a gap. The
  // plain text fields show only whether the last round survived.
  threads.emplace_back(change, [](AppConfig& c, int r) { c.previous_vaults_roots.push_back("/p" + std::to_string(r)); });
  threads.emplace_back(change, [](AppConfig& c, int r) { c.local_workspaces.push_back({"/w" + std::to_string(r)}); });
  threads.emplace_back(change, [](AppConfig& c, int r) {
    // Newest first, cut to ten: after 150 rounds the list runs from `/r150` down to `/r141`.
    c.recent_vaults.insert(c.recent_vaults.begin(), {"/r" + std::to_string(r), "r", static_cast<std::uint64_t>(r)});
    if (c.recent_vaults.size() > 10) c.recent_vaults.resize(10);
  });
  // The threads use `store` and `change` of this scope by reference, so they must end before the
  // results are read and before the scope is left.
  for (auto& t : threads) t.join();

  auto check = [&](const AppConfig& c) {
    EXPECT_EQ(c.server_url, "s" + std::to_string(kRounds));
    EXPECT_EQ(c.last_vault, "/l" + std::to_string(kRounds));
    ASSERT_EQ(c.previous_vaults_roots.size(), static_cast<std::size_t>(kRounds) + 0);
    ASSERT_EQ(c.local_workspaces.size(), static_cast<std::size_t>(kRounds));
    // With the size already known to be 150, finding round r at index r - 1 rules out lost,
    // repeated and reordered entries.
    for (int r = 1; r <= kRounds; ++r) {
      EXPECT_EQ(c.previous_vaults_roots[r - 1], "/p" + std::to_string(r));
      EXPECT_EQ(c.local_workspaces[r - 1].path, "/w" + std::to_string(r));
    }
    ASSERT_EQ(c.recent_vaults.size(), 10u);
    EXPECT_EQ(c.recent_vaults.front().opened_at, static_cast<std::uint64_t>(kRounds));
  };
  // The same check runs on the cache and on the parsed file, so a save that updated only one of
  // them is caught.
  check(read_app_config(store));
  auto on_disk = parse_app_config(read_text(env.config_file()));
  ASSERT_TRUE(on_disk) << on_disk.error();
  check(*on_disk);
}

}  // namespace
}  // namespace tavlen::core
