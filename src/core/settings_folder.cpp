/*
 * Picks the folder for the settings file by really writing in the candidates. locate probes the
 * roaming folder and turns to the local one only when that fails; fix then stores the first
 * answer, and later calls return it at once. Probing runs outside fix_mutex_, so a slow disk never
 * holds up another caller there.
 */
#include "core/settings_folder.h"

#include <fstream>
#include <system_error>

#include "core/error.h"
#include "core/log.h"
#include "core/log_pseudonym.h"
#include "platform/known_folders.h"
#include "platform/paths.h"

namespace tavlen::core {

namespace {

constexpr std::string_view kTarget = "desktop_lib::commands";

}  // namespace

std::expected<void, std::string> probe_settings_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(report_io_error(io_error_context("create the settings folder", folder), ec));
  const std::filesystem::path probe = folder / ".write-test";
  {
    // The inner block closes the stream before the remove below, since Windows, for one, may
    // refuse to delete a file that is still open.
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out) {
      // Copied first, because building the message may change errno; a zero becomes EIO, so the
      // report never carries a success code.
      int os_error = errno;
      return std::unexpected(report_io_error(io_error_context("write to the settings folder", folder),
                                             os_error != 0 ? os_error : EIO));
    }
  }
  std::filesystem::remove(probe, ec);  // a failure to delete is ignored
  return {};
}

SettingsPlaces platform_settings_places() {
  return SettingsPlaces{platform::app_roaming_folder, platform::app_local_folder};
}

SettingsFolder::SettingsFolder(SettingsPlaces places) : places_(std::move(places)) {}

std::expected<std::filesystem::path, std::string> SettingsFolder::locate() {
  // The acquire pairs with the release store in fix: a thread that sees true also sees the
  // finished path, which is not written again.
  if (fixed_.load(std::memory_order_acquire)) return settings_file_;

  auto fix = [this](const std::filesystem::path& folder) {
    std::lock_guard lock(fix_mutex_);
    // A caller that lost the race gets the stored path, not its own: if roaming was fixed
    // meanwhile, fix(*local) still answers the roaming file.
    if (!fixed_.load(std::memory_order_relaxed)) {
      settings_file_ = folder / kSettingsFileName;
      fixed_.store(true, std::memory_order_release);
    }
    return settings_file_;
  };

  std::string reason;
  auto roaming = places_.roaming();
  if (!roaming) {
    reason = "Couldn't locate the settings folder: " + roaming.error();
  } else if (auto probed = probe_settings_folder(*roaming); probed) {
    return fix(*roaming);
  } else {
    reason = probed.error();
  }

  log_warn(kTarget, "[config] the settings folder is unusable (" + reason +
                        ") — falling back to the local app-data folder");

  auto local = places_.local();
  if (!local) return std::unexpected("Couldn't locate the local app-data folder: " + local.error());
  if (auto probed = probe_settings_folder(*local); !probed) {
    return std::unexpected(reason + " — and the fallback failed too: " + probed.error());
  }
  log_warn(kTarget, "[config] using the fallback settings folder " +
                        isolate_text(platform::path_text_lossy(*local)));
  return fix(*local);
}

}  // namespace tavlen::core
