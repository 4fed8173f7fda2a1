// The setup hook `setup_app`: the start-up that needs a running application, called once on the
// main thread when the event loop starts, after the hidden main window exists and before any command
// is handled. Steps, in order: settings folder; the program's own folders; the install probe; the
// "--at-login" scan; the lifecycle state; the login entry; the notification-area icon; the wake
// relay; the log pseudonym key; the updater; the deep-link schemes; sizing and centring the main
// window; the reveal watchdog. Only the updater step can stop the application.
//
// The steps that belong to other subsystems are operations in `SetupServices`;
// `default_setup_services` gives each the least its subsystem asks until that subsystem gives its
// own. The serve door runs the same hook without a window.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/lifecycle.h"
#include "shell/window_reveal.h"

namespace tavlen::shell {

struct SetupServices {
  // Step 1 and 4: the folder that holds the settings file, or nothing.
  std::function<std::optional<std::filesystem::path>()> locate_settings_folder;
  // Step 2: the six folders of the folder provider (absent ones left out) go to `app_folders`.
  std::function<void(std::vector<std::filesystem::path>)> store_app_folders;
  // Steps 3 and 11: the application folder in the roaming data folder.
  std::function<std::optional<std::filesystem::path>()> roaming_app_folder;
  // Step 2's other five folders, in the provider's order (roaming, local, roaming, local, logs).
  std::function<std::vector<std::optional<std::filesystem::path>>()> other_app_folders;
  std::function<bool(const std::filesystem::path&)> is_install_from_before;
  // Step 7: the lifecycle state, with the quiet-launch decision taken.
  std::function<std::shared_ptr<desktop::Lifecycle>(const std::optional<std::filesystem::path>& settings_folder,
                                                    bool at_login)>
      load_lifecycle_state;
  std::function<void(desktop::Lifecycle&, bool from_before)> refresh_login_entry;
  // Step 9: makes the icon or, failing, clears `stay_hidden`.
  std::function<void(desktop::Lifecycle&)> create_tray_icon;
  std::function<void()> register_wake_relay;
  std::function<void(const std::filesystem::path&)> load_log_pseudonym_key;
  std::function<std::expected<void, std::string>()> add_updater;
  std::function<std::expected<void, std::string>(const std::string& scheme)> register_deep_link_scheme;
  std::function<std::expected<void, std::string>(std::shared_ptr<MainWindow>)> start_reveal_watchdog;
};

SetupServices default_setup_services();

struct SetupInput {
  std::vector<std::string> args;                 // the launch arguments, the program path first
  std::vector<std::string> deep_link_schemes;    // in the configured order
  std::shared_ptr<MainWindow> main_window;       // null: no window labelled "main"
};

// The managed lifecycle value: placed by step 7 once; a second placement keeps the first. Both
// doors' setup hook fills the process's slot, `desktop::lifecycle_slot()`.
using desktop::LifecycleSlot;
using desktop::lifecycle_slot;

std::expected<void, std::string> setup_app(const SetupServices& services, const SetupInput& input,
                                           LifecycleSlot& lifecycle);

// True when `config.json`, else `log-pseudonym.key`, exists in the folder.
bool is_install_from_before(const std::filesystem::path& folder);

// The main window's size for a work area: width 0.79 × W clamped to [min(W, 1200), 2000], height
// 0.88 × H clamped to [min(H, 800), 1400], with W and H the work area in logical pixels. Nothing
// when the scale factor is 0 or below.
struct WindowSize {
  double width = 0;
  double height = 0;
  double work_width = 0;
  double work_height = 0;
};
std::optional<WindowSize> window_size_for(const MainWindow::WorkArea& area);

// "[window] sized to 1517×915 on a 1920×1040 work area" (rounded, U+00D7 between the numbers).
std::string window_sized_message(const WindowSize& size);

}  // namespace tavlen::shell
