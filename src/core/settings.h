// The settings file `config.json` and its cached copy.
//
// `AppConfig` is the whole record. The file holds one JSON object with all eight members in the
// order below, indented by two blanks, no byte order mark and no line end after the last brace. The
// reader also takes a JSON array of the values in that order (trailing ones may be left off, at
// least one must be there), members in any order, unknown keys skipped, `workspace_root` as another
// name of `vaults_root`; it refuses a key given twice (the two names of `vaults_root` count as one
// key), a wrong type (the two workspace lists excepted: settings_records.h), and anything but blanks
// after the value.
//
// `SettingsStore` is what the application state owns for the settings: the settings folder, the
// cache (`config_cache`) and `config_write_lock`. Lock order: `config_write_lock` before the cache;
// `read_app_config` and `save_app_config` take the cache only inside. Every change of the settings:
//   std::lock_guard change(store.config_write_lock);
//   AppConfig config = read_app_config(store);
//   ...change config...;
//   if (auto saved = save_app_config(store, config); !saved) return saved.error();
// A caller that only reads calls `read_app_config` without the write lock.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings_folder.h"
#include "json/tokenizer.h"
#include "records/settings_records.h"

namespace tavlen::core {

struct AppConfig {
  std::optional<std::string> last_vault;
  std::vector<records::RecentVault> recent_vaults;  // newest first, at most 10
  std::optional<std::string> server_url;
  std::optional<std::string> vaults_root;
  bool vaults_root_chosen = false;
  std::vector<std::string> previous_vaults_roots;
  std::vector<records::WorkspaceFolderRecord> workspace_folders;
  std::vector<records::LocalWorkspaceRecord> local_workspaces;
  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// Reads the record from the file's text; messages end with " at line {l} column {c}".
json::Result<AppConfig> parse_app_config(std::string_view text);
// The file's text.
std::string serialize_app_config(const AppConfig& config);
// Writes the file through the atomic writer (the folder is created when missing). Failure:
// "couldn't write the settings file {path}: {cause}". Does not touch any cache.
std::expected<void, std::string> write_app_config_file(const std::filesystem::path& path,
                                                       const AppConfig& config);
AppConfig clone_app_config(const AppConfig& config);

class SettingsStore {
 public:
  explicit SettingsStore(SettingsPlaces places = platform_settings_places()) : folder(std::move(places)) {}
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The settings folder of the run (its `locate` answers the path of `config.json`).
  SettingsFolder folder;
  // Held by every writer around its read, change and save; never taken while holding the cache.
  std::mutex config_write_lock;

  // ---- below: for read_app_config, save_app_config and the load only ----
  std::mutex cache_mutex;  // `config_cache`
  std::optional<AppConfig> cache;
  // Set by the load when an unreadable `config.json` could not be kept aside: nothing may
  // replace the file during this run, and this is why.
  std::optional<std::string> keep_aside_failure;

  // write_app_config_file, refused while `keep_aside_failure` is set. The caller holds cache_mutex.
  std::expected<void, std::string> write_file_locked(const std::filesystem::path& path,
                                                     const AppConfig& config);
};

// A copy of the cached record; the first call of the run loads and settles the file
// (`load_app_config_file`, settings_load.h) while holding the cache. Never fails.
AppConfig read_app_config(SettingsStore& store);

// Writes the record to `config.json` and, on success, makes it the cached copy. On failure the
// file and the cache stay as they were. When nothing has been loaded yet, loads first, so an
// unreadable file is kept aside before anything replaces it.
std::expected<void, std::string> save_app_config(SettingsStore& store, const AppConfig& config);

}  // namespace tavlen::core
