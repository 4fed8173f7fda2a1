// The program's life on the desktop: `Lifecycle`, the one object that holds the lifecycle
// settings (`lifecycle.json`), the status entry of the notification-area menu and its flags; the
// run-event handlers (a close of the main window hides it to the notification area or quits, an
// exit the program did not ask for starts the quit flow); the quit flow, a handshake with the
// page (`lifecycle:quit-requested`, answered by `quit_ready`) bounded by an 8 s watchdog thread;
// and the restart marks that an update restart leaves for the next launch.
//
// The page hears the close notice and the quit request only once its start-up has wired the
// host's events, which it has done by the time it asks for the launch reveal. A request made before
// that (a close of a window that the reveal watchdog showed while the page was still loading) is
// kept and handed to the page when it asks, so that it is never lost; so is one that the page
// before a reload was given and had not finished.
//
// Locks: `settings` is held only to copy the record or change one field, never across file work;
// `save_lock` is held for a whole save (copy, then the atomic write), so saves land in the order
// they copied. Neither is held while the other is taken, except settings inside save_lock. The
// flags are atomics changed by sequentially consistent swaps; the quit flow takes no lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/guarded.h"
#include "desktop/main_window.h"
#include "records/lifecycle_records.h"

namespace tavlen::desktop {

using records::LoginChoice;
using records::RestartMark;

inline constexpr std::string_view kLifecycleFileName = "lifecycle.json";
inline constexpr std::string_view kLifecycleTarget = "desktop_lib::lifecycle::runtime";
inline constexpr int kRestartExitCode = 2147483647;
inline constexpr std::uint64_t kRestartMarkWindowMs = 600'000;
inline constexpr std::chrono::milliseconds kQuitWatchdogDelay{8000};

// The record of `lifecycle.json`, in field order.
struct LifecycleState {
  LoginChoice login = LoginChoice::unset;
  bool close_notice_seen = false;
  std::optional<RestartMark> restart_mark;
  friend bool operator==(const LifecycleState&, const LifecycleState&) = default;
};

// The file's fixed form: two-space indent, one key a line, no final line feed.
std::string lifecycle_json(const LifecycleState& state);
// The file's reading rules: an object or an array in field order, unknown keys skipped, missing
// keys defaulted. Nothing on any failure (the caller takes the whole default record).
std::optional<LifecycleState> parse_lifecycle_json(std::string_view text);

// The quiet-launch rule: a mark at most 10 minutes old (and not in the future) decides by its
// `hidden`; otherwise a launch at login is quiet.
bool quiet_launch(const std::optional<RestartMark>& mark, bool launched_at_login, std::uint64_t launched_at_ms);

struct Lifecycle : std::enable_shared_from_this<Lifecycle> {
  Lifecycle(std::optional<std::filesystem::path> settings_path, std::optional<RestartMark> launch_mark,
            bool launched_at_login, std::uint64_t launched_at_ms, LifecycleState settings, bool quiet)
      : settings_path(std::move(settings_path)),
        launch_mark(launch_mark),
        launched_at_login(launched_at_login),
        launched_at_ms(launched_at_ms),
        settings(std::move(settings)),
        stay_hidden(quiet) {}

  const std::optional<std::filesystem::path> settings_path;  // none: nothing is read or written
  const std::optional<RestartMark> launch_mark;
  const bool launched_at_login;
  const std::uint64_t launched_at_ms;
  core::Guarded<LifecycleState> settings;
  core::Guarded<std::shared_ptr<TrayStatusEntry>> tray;  // the status entry once the icon exists
  std::mutex save_lock;

  std::atomic<bool> tray_ready{false};
  std::atomic<bool> quit_confirmed{false};
  std::atomic<bool> quit_requested{false};
  std::atomic<bool> close_notice_pending{false};
  std::atomic<bool> stay_hidden;
  std::atomic<bool> exit_issued{false};
  std::atomic<bool> page_listening{false};  // set once the page asked for the launch reveal
  std::atomic<bool> close_notice_held{false};  // a close notice waits for the page
  std::atomic<bool> quit_request_held{false};  // a quit request waits for the page

  // How long the quit watchdog waits; tests shorten it.
  std::chrono::milliseconds quit_watchdog_delay = kQuitWatchdogDelay;
};

// The process's placed lifecycle: placed once on the main thread by the setup hook, read from any
// thread without a lock. A second placement keeps the first.
class LifecycleSlot {
 public:
  void place(std::shared_ptr<Lifecycle> lifecycle);
  Lifecycle* get() const { return placed_.load(); }

 private:
  std::mutex mutex_;
  std::shared_ptr<Lifecycle> kept_;
  std::atomic<Lifecycle*> placed_{nullptr};
};
LifecycleSlot& lifecycle_slot();

// Reads `lifecycle.json` in the folder (the defaults when missing or bad), takes the quiet-launch
// decision, clears the file's restart mark and writes the file back at once.
std::shared_ptr<Lifecycle> load_lifecycle_state(const std::optional<std::filesystem::path>& settings_folder,
                                                bool launched_at_login);
// Writes the current settings atomically; a failure is one Warn line.
void save_lifecycle_state(Lifecycle& lifecycle);
LifecycleState copy_lifecycle_settings(Lifecycle& lifecycle);
void set_restart_mark(Lifecycle& lifecycle, bool hidden);
void clear_restart_mark(Lifecycle& lifecycle);
// True only when the main window exists and reports itself not visible.
bool main_window_is_hidden();
void mark_update_restart(Lifecycle& lifecycle);

// Run events. Each answers true when the shell is to refuse the request. A null lifecycle (not
// placed yet) refuses nothing.
bool on_close_requested(Lifecycle* lifecycle, std::string_view window_label);
bool on_exit_requested(Lifecycle* lifecycle, std::optional<int> code);

// The quit flow of the window door: without a main window it quits at once; else the page is
// asked (once it listens) and the watchdog bounds its answer. A second request changes nothing.
void request_quit(Lifecycle& lifecycle);
// The quit flow of a door whose pages hear events as soon as they hold its event stream (the serve
// door): the request goes out at once through the link's `emit_to_main`, bounded by the watchdog;
// when it cannot be sent the program quits at once. A second request changes nothing.
void request_quit_of_pages(Lifecycle& lifecycle);
// The page's answer (`quit_ready`): ends the program with 0 when a quit was asked for, else nothing.
void finish_quit(Lifecycle& lifecycle);
void quit_watchdog_thread(Lifecycle& lifecycle);
bool emit_close_notice();
void hide_main_window_to_tray(Lifecycle& lifecycle);
// The page has wired the host's events: hands it the close notice and the quit request kept for
// it, each once; later requests go to it at once. Any thread.
void page_listens(Lifecycle& lifecycle);
// A page starts loading (a reload, or the web process started again): requests wait for its
// start-up, and what the page before it was given and had not finished, a close notice not yet
// dismissed or a quit not yet answered, is kept for it. Any thread.
void page_loading(Lifecycle& lifecycle);

}  // namespace tavlen::desktop
