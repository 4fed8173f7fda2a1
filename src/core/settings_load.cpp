/*
 * Builds the first AppConfig of a run: locate the settings file, read it, parse it, then pass the
 * record to the settle function held in an atomic slot. A failure at one of these steps leaves the
 * default record in place and the load goes on. A file that exists but can't be used is dealt with
 * before the settle step, so a write made by that step finds either the name free or
 * `keep_aside_failure` already set.
 */
#include "core/settings_load.h"

#include <atomic>
#include <system_error>

#include "base/clock.h"
#include "base/whole_file.h"
#include "core/log.h"
#include "core/log_pseudonym.h"
#include "platform/paths.h"
#include "platform/rename.h"
#include "platform/utf8.h"

namespace tavlen::core {

namespace {

constexpr std::string_view kLoadLogTarget = "desktop_lib::commands";

// A function-local static is built on first use, so the slot can be filled even during static
// initialization elsewhere. Null means no step is installed.
std::atomic<SettleSettings>& installed_settle() {
  static std::atomic<SettleSettings> settle{nullptr};
  return settle;
}

std::string shown(const std::filesystem::path& path) {
  return isolate_text(platform::path_text_lossy(path));
}

enum class ReadOutcome { text, missing, failed };

struct FileRead {
  ReadOutcome outcome;
  std::string text;   // the file's text when read
  std::string cause;  // why reading failed
};

// Missing when nothing is there or a name on the way is not a folder; a folder, a pipe or a
// device fails.
FileRead read_settings_text(const std::filesystem::path& path) {
  auto bytes = base::read_whole_file(path);
  if (!bytes) {
    // Missing stays apart from failed because it brings neither a warning nor a rename: a first
    // run simply gets defaults.
    if (bytes.error().kind == base::FileReadFailure::Kind::missing) return {ReadOutcome::missing, {}, {}};
    return {ReadOutcome::failed, {}, std::move(bytes.error().text)};
  }
  if (!platform::is_valid_utf8(*bytes)) {
    return {ReadOutcome::failed, {}, "stream did not contain valid UTF-8"};
  }
  return {ReadOutcome::text, std::move(*bytes), {}};
}

// Renames the unreadable file aside, never replacing anything. On failure the store refuses every
// later write of the file for this run.
void keep_unreadable_aside(SettingsStore& store, const std::filesystem::path& path) {
  // The time is taken once, so all tries share one stem: at 1700000000000,
  // "config.json.unreadable-1700000000000", then the same with "-2", up to "-1000".
  const std::string stem = path.filename().native() + ".unreadable-" + std::to_string(base::unix_ms_now());
  std::string failure;
  for (int n = 1; n <= 1000; ++n) {
    std::filesystem::path aside = path.parent_path() / (n == 1 ? stem : stem + "-" + std::to_string(n));
    auto moved = platform::rename_no_replace(path, aside);
    if (moved) {
      log_warn(kLoadLogTarget, "[config] kept the unreadable " + shown(path) + " as " + shown(aside));
      return;
    }
    failure = moved.error().message;
    // Another suffix helps only when the name is taken; other errors would come back for every
    // name.
    if (moved.error().kind != platform::RenameFailure::Exists) break;
  }
  log_warn(kLoadLogTarget, "[config] could not keep the unreadable " + shown(path) + " aside (" + failure +
                        "); the settings file will not be replaced during this run");
  store.keep_aside_failure = failure;
}

}  // namespace

void install_settings_settle(SettleSettings settle) {
  // Pairs with the acquire load in load_app_config_file: a load that sees the pointer also sees
  // what the installing thread wrote before.
  installed_settle().store(settle, std::memory_order_release);
}

AppConfig load_app_config_file(SettingsStore& store) {
  AppConfig config;
  auto path = store.folder.locate();
  if (!path) {
    log_warn(kLoadLogTarget, "[config] no settings file (" + path.error() + ") — using defaults for this session");
  } else {
    FileRead read = read_settings_text(*path);
    if (read.outcome == ReadOutcome::failed) {
      log_warn(kLoadLogTarget, "[config] couldn't read " + shown(*path) + " (" + read.cause + ") — using defaults");
      keep_unreadable_aside(store, *path);
    } else if (read.outcome == ReadOutcome::text) {
      if (auto parsed = parse_app_config(read.text)) {
        config = std::move(*parsed);
      } else {
        log_warn(kLoadLogTarget, "[config] " + shown(*path) + " is not readable JSON (" + parsed.error() +
                              ") — using defaults");
        keep_unreadable_aside(store, *path);
      }
    }
  }
  // Runs on defaults too. The pointer is read once, so the test and the call use the same
  // function.
  if (const SettleSettings settle = installed_settle().load(std::memory_order_acquire)) {
    settle(store, config, path.has_value());
  }
  return config;
}

}  // namespace tavlen::core
