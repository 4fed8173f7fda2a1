// The settings folder: where `config.json` and its neighbours (`lifecycle.json`,
// `workspace-rename.pending.json`, `moved-folders.json`) live. The first choice is the
// application's folder in the roaming data folder ($XDG_CONFIG_HOME/com.orvek.tavlen); when it
// cannot be created or written (the `.write-test` probe), the application's local data folder.
//
// `SettingsFolder::locate` answers the path of `config.json` (its parent is the folder). Its first
// success fixes the answer for the life of the object; later calls return it without touching the
// disk, and a failed call leaves it unfixed so the next call tries both places again. The
// application keeps one object for the run (inside `SettingsStore`, settings.h).
//
// Thread-safe: concurrent first calls may each probe, the first to finish fixes the value; reading
// a fixed value takes no lock. Log lines go to `desktop_lib::commands`.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace tavlen::core {

inline constexpr const char* kSettingsFileName = "config.json";

// Makes sure `folder` exists (with its parents) and can be written: writes and deletes an empty
// `.write-test`. Failures are worded by `report_io_error` ("create the settings folder" / "write
// to the settings folder"), which also logs them.
std::expected<void, std::string> probe_settings_folder(const std::filesystem::path& folder);

// Where the two candidate folders come from; the default asks the platform's known folders.
struct SettingsPlaces {
  std::function<std::expected<std::filesystem::path, std::string>()> roaming;
  std::function<std::expected<std::filesystem::path, std::string>()> local;
};
SettingsPlaces platform_settings_places();

class SettingsFolder {
 public:
  explicit SettingsFolder(SettingsPlaces places = platform_settings_places());
  SettingsFolder(const SettingsFolder&) = delete;
  SettingsFolder& operator=(const SettingsFolder&) = delete;

  // The path of `config.json`, or why neither place can be used.
  std::expected<std::filesystem::path, std::string> locate();

 private:
  SettingsPlaces places_;
  std::atomic<bool> fixed_{false};
  std::mutex fix_mutex_;  // held only to store the value
  std::filesystem::path settings_file_;
};

}  // namespace tavlen::core
