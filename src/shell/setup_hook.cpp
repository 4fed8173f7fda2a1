#include "shell/setup_hook.h"

#include <algorithm>
#include <cmath>

#include "base/atomic_writer.h"
#include "core/log.h"
#include "core/log_pseudonym.h"
#include "core/settings_folder.h"
#include "desktop/login_entry.h"
#include "desktop/tray.h"
#include "desktop/wake.h"
#include "platform/known_folders.h"
#include "platform/url_scheme.h"
#include "shell/application_configuration.h"
#include "update/updater.h"

namespace tavlen::shell {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> ok_or_none(std::expected<fs::path, std::string> folder) {
  if (!folder) return std::nullopt;
  return *folder;
}

std::string rounded(double v) { return std::to_string(static_cast<long long>(std::llround(v))); }

}  // namespace

bool is_install_from_before(const fs::path& folder) {
  std::error_code ec;
  if (fs::exists(folder / "config.json", ec)) return true;
  return fs::exists(folder / core::kLogKeyFileName, ec);
}

SetupServices default_setup_services() {
  SetupServices s;
  s.locate_settings_folder = []() -> std::optional<fs::path> {
    // The roaming folder, else the local one; fixed on its first success for the rest of the run.
    static core::SettingsFolder folder;
    auto settings_file = folder.locate();
    if (!settings_file) return std::nullopt;
    return settings_file->parent_path();
  };
  s.store_app_folders = [](std::vector<fs::path>) {};
  s.roaming_app_folder = [] { return ok_or_none(platform::app_roaming_folder()); };
  s.other_app_folders = [] {
    auto local = ok_or_none(platform::app_local_folder());
    std::optional<fs::path> logs;
    if (local) logs = *local / "logs";
    return std::vector<std::optional<fs::path>>{ok_or_none(platform::app_roaming_folder()), local,
                                                ok_or_none(platform::app_roaming_folder()),
                                                ok_or_none(platform::app_local_folder()), logs};
  };
  s.is_install_from_before = [](const fs::path& folder) { return is_install_from_before(folder); };
  s.load_lifecycle_state = [](const std::optional<fs::path>& folder, bool at_login) {
    return desktop::load_lifecycle_state(folder, at_login);
  };
  s.refresh_login_entry = [](desktop::Lifecycle& lifecycle, bool from_before) {
    desktop::refresh_login_entry(lifecycle, from_before);
  };
  s.create_tray_icon = [](desktop::Lifecycle& lifecycle) { desktop::create_tray_icon(lifecycle); };
  s.register_wake_relay = [] { desktop::register_wake_relay(); };
  s.load_log_pseudonym_key = [](const fs::path& folder) { core::load_log_pseudonym_key(folder); };
  s.add_updater = []() -> std::expected<void, std::string> {
    if (update::process_updater() != nullptr) return {};
    PluginSettings plugins = configured_plugin_settings();
    auto settings = update::settings_for_this_program(
        plugins.updater_endpoints.empty() ? std::string() : plugins.updater_endpoints.front(),
        std::move(plugins.updater_pubkey), std::string(application_version()));
    if (!settings) return std::unexpected("the updater could not be added: " + settings.error());
    // This program has started: what an earlier update left beside its folder can go.
    update::tidy_after_update(settings->program_folder);
    update::set_process_updater(std::make_unique<update::Updater>(std::move(*settings)));
    return {};
  };
  s.register_deep_link_scheme = [](const std::string& scheme) -> std::expected<void, std::string> {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected("could not find this program: " + ec.message());
    return platform::register_url_scheme(scheme, {"Tavlen", self}, &base::write_file_atomically);
  };
  s.start_reveal_watchdog = [](std::shared_ptr<MainWindow> window) {
    return shell::start_reveal_watchdog(std::move(window));
  };
  return s;
}

std::optional<WindowSize> window_size_for(const MainWindow::WorkArea& area) {
  if (!(area.scale > 0)) return std::nullopt;
  WindowSize size;
  size.work_width = area.width / area.scale;
  size.work_height = area.height / area.scale;
  size.width = std::min(std::max(0.79 * size.work_width, std::min(size.work_width, 1200.0)), 2000.0);
  size.height = std::min(std::max(0.88 * size.work_height, std::min(size.work_height, 800.0)), 1400.0);
  return size;
}

std::string window_sized_message(const WindowSize& size) {
  const std::string times = "\u00d7";
  return "[window] sized to " + rounded(size.width) + times + rounded(size.height) + " on a " +
         rounded(size.work_width) + times + rounded(size.work_height) + " work area";
}

std::expected<void, std::string> setup_app(const SetupServices& services, const SetupInput& input,
                                           LifecycleSlot& lifecycle) {
  // 1-2: the settings folder and the program's own folders.
  std::optional<fs::path> settings = services.locate_settings_folder();
  std::vector<fs::path> own;
  if (settings) own.push_back(*settings);
  for (const auto& folder : services.other_app_folders()) {
    if (folder) own.push_back(*folder);
  }
  services.store_app_folders(std::move(own));
  // 3-5: the install probe, with the roaming folder first.
  std::optional<fs::path> roaming = services.roaming_app_folder();
  settings = services.locate_settings_folder();
  bool from_before = (roaming && services.is_install_from_before(*roaming)) ||
                     (settings && services.is_install_from_before(*settings));
  // 6: exactly "--at-login", the program path included.
  bool at_login = std::find(input.args.begin(), input.args.end(), "--at-login") != input.args.end();
  // 7: the lifecycle state, placed once.
  if (!lifecycle.get()) lifecycle.place(services.load_lifecycle_state(settings, at_login));
  desktop::Lifecycle& placed = *lifecycle.get();
  // 8-10
  services.refresh_login_entry(placed, from_before);
  services.create_tray_icon(placed);
  services.register_wake_relay();
  // 11: the pseudonym key lives in the roaming folder even when the settings fell back to local.
  if (auto key_folder = services.roaming_app_folder()) services.load_log_pseudonym_key(*key_folder);
  // 12: the one step whose failure stops the application.
  if (auto added = services.add_updater(); !added) return std::unexpected(added.error());
  // 13: the first failing scheme ends the step, silently.
  for (const auto& scheme : input.deep_link_schemes) {
    if (!services.register_deep_link_scheme(scheme)) break;
  }
  // 14-15: size the main window to its monitor's work area and centre it.
  if (!input.main_window) return {};
  MainWindow& window = *input.main_window;
  if (auto area = window.monitor_work_area()) {
    if (auto size = window_size_for(*area)) {
      if (auto set = window.set_inner_size(size->width, size->height); !set) {
        core::log_warn("desktop_lib", "[window] could not size the window to the screen: " + set.error());
      } else {
        (void)window.center();
        core::log_info("desktop_lib", window_sized_message(*size));
      }
    }
  }
  // 16: the reveal watchdog, unless the launch is quiet. A watchdog that cannot start is logged and
  // start-up goes on.
  if (!placed.stay_hidden.load()) {
    if (auto started = services.start_reveal_watchdog(input.main_window); !started) {
      core::log_warn("desktop_lib", "[window] could not start the reveal watchdog: " + started.error());
    }
  }
  return {};
}

}  // namespace tavlen::shell
