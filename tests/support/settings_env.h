// A private home for one settings test: HOME and the XDG folders point into a scratch folder, the
// OneDrive variables are unset, and the logger writes to a capture. Restores everything at the end.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/scratch_folder.h"

namespace tavlen::testing {

class SettingsEnv {
 public:
  SettingsEnv()
      : home_("HOME", (dir_ / "home").c_str()),
        config_("XDG_CONFIG_HOME", (dir_ / "config").c_str()),
        data_("XDG_DATA_HOME", (dir_ / "data").c_str()),
        cache_("XDG_CACHE_HOME", (dir_ / "cache").c_str()),
        onedrive_("OneDrive", nullptr),
        onedrive_commercial_("OneDriveCommercial", nullptr),
        onedrive_consumer_("OneDriveConsumer", nullptr) {
    std::filesystem::create_directories(dir_ / "home");
  }

  std::filesystem::path root() const { return dir_.path(); }
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path settings_folder() const { return dir_ / "config" / "com.orvek.tavlen"; }
  std::filesystem::path local_folder() const { return dir_ / "data" / "com.orvek.tavlen"; }
  std::filesystem::path config_file() const { return settings_folder() / "config.json"; }
  std::filesystem::path journal_file() const { return settings_folder() / "workspace-rename.pending.json"; }
  const LogCapture& log() const { return log_; }

  // Log lines that contain `text`.
  std::vector<std::string> lines_with(const std::string& text) const {
    std::vector<std::string> out;
    for (auto& line : log_.lines()) {
      if (line.find(text) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  // Names in the settings folder that begin with `prefix`.
  std::vector<std::string> names_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& entry : std::filesystem::directory_iterator(settings_folder())) {
      std::string name = entry.path().filename().string();
      if (name.starts_with(prefix)) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  ScratchFolder dir_;
  EnvGuard home_, config_, data_, cache_, onedrive_, onedrive_commercial_, onedrive_consumer_;
  LogCapture log_;
};

}  // namespace tavlen::testing
