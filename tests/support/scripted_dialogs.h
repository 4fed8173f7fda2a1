// File dialogs that answer without showing anything, for tests: each dialog answers what the test
// put in its slot (none: cancelled) and notes what it was asked. Installed for the lifetime of a
// `ScriptedDialogsInstalled`. Header only.
#pragma once

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_dialogs.h"

namespace tavlen::testing {

class ScriptedDialogs final : public platform::FileDialogs {
 public:
  std::optional<platform::DialogPlace> folder;
  std::optional<std::vector<platform::DialogPlace>> files;
  std::optional<platform::DialogPlace> saved;

  // What the last dialogs were asked; under `mutex`.
  std::mutex mutex;
  std::optional<std::filesystem::path> asked_start;
  std::string asked_name;
  int shown = 0;

  std::optional<platform::DialogPlace> pick_folder(const std::optional<std::filesystem::path>& start) override {
    std::lock_guard lock(mutex);
    ++shown;
    asked_start = start;
    return folder;
  }
  std::optional<std::vector<platform::DialogPlace>> pick_files() override {
    std::lock_guard lock(mutex);
    ++shown;
    return files;
  }
  std::optional<platform::DialogPlace> save_file(const std::string& suggested_name) override {
    std::lock_guard lock(mutex);
    ++shown;
    asked_name = suggested_name;
    return saved;
  }
};

class ScriptedDialogsInstalled {
 public:
  ScriptedDialogsInstalled() : before_(platform::install_file_dialogs(dialogs_)) {}
  ~ScriptedDialogsInstalled() { platform::install_file_dialogs(before_); }
  ScriptedDialogs& operator*() { return *dialogs_; }
  ScriptedDialogs* operator->() { return dialogs_.get(); }

 private:
  std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<platform::FileDialogs> before_;
};

// Installs, for the whole process, dialogs that answer from TAVLEN_TEST_FOLDER_PICK: unset, empty
// or "cancel" (cancelled), a folder path, or "not-a-path:" followed by the dialog's reason for a
// place that is no local folder. For the serve doors the browser and host tests start.
inline void install_dialogs_from_environment() {
  constexpr std::string_view kNotAPath = "not-a-path:";
  auto dialogs = std::make_shared<ScriptedDialogs>();
  const char* answer = std::getenv("TAVLEN_TEST_FOLDER_PICK");
  const std::string_view text = answer == nullptr ? "" : answer;
  if (text.starts_with(kNotAPath)) {
    dialogs->folder = std::unexpected(std::string(text.substr(kNotAPath.size())));
  } else if (!text.empty() && text != "cancel") {
    dialogs->folder = std::filesystem::path(text);
  }
  platform::install_file_dialogs(dialogs);
}

}  // namespace tavlen::testing
