#include "desktop/lifecycle.h"

#include <system_error>
#include <thread>

#include "base/atomic_writer.h"
#include "base/clock.h"
#include "base/whole_file.h"
#include "core/log.h"
#include "json/record.h"
#include "platform/utf8.h"

template <>
struct tavlen::json::Describe<tavlen::desktop::LifecycleState> {
  using T = tavlen::desktop::LifecycleState;
  static constexpr auto record = json::record<T>("LifecycleState",
      json::field("login", &T::login).defaulted(),
      json::field("close_notice_seen", &T::close_notice_seen).defaulted(),
      json::field("restart_mark", &T::restart_mark).defaulted());
};

namespace tavlen::desktop {

namespace fs = std::filesystem;

namespace {

std::string_view login_name(LoginChoice login) {
  switch (login) {
    case LoginChoice::unset:
      return "unset";
    case LoginChoice::ask:
      return "ask";
    case LoginChoice::settled:
      return "settled";
  }
  return "unset";
}

// Sets the flag confirming the exit, then asks the shell once for exit code 0.
void exit_once(Lifecycle& lifecycle) {
  lifecycle.quit_confirmed.exchange(true);
  if (!lifecycle.exit_issued.exchange(true)) {
    if (const auto& exit = shell_link().exit) exit(0);
  }
}

// The close notice as the page gets it; a notice that cannot be sent hides the window at once.
bool send_close_notice(Lifecycle& lifecycle) {
  if (emit_close_notice()) return true;
  hide_main_window_to_tray(lifecycle);
  return false;
}

// The quit request as the page gets it; one that cannot be sent quits at once.
bool send_quit_request(Lifecycle& lifecycle) {
  const auto& emit = shell_link().emit_to_main;
  auto emitted = emit ? emit("lifecycle:quit-requested", "null")
                      : std::expected<void, std::string>(std::unexpected(std::string("no window")));
  if (emitted) return true;
  core::log_warn(kLifecycleTarget, "[lifecycle] could not ask the window to save (" + emitted.error() + "); quitting");
  exit_once(lifecycle);
  return false;
}

// Sends now when the page listens, else keeps the request in `held` for `page_listens`. The flag
// is set before the page's state is read and both sides take it by a swap, so a request that races
// the page's start-up is sent exactly once. False only when a send made now failed.
bool send_when_page_listens(Lifecycle& lifecycle, std::atomic<bool>& held, std::string_view what,
                            bool (*send)(Lifecycle&)) {
  held.exchange(true);
  if (!lifecycle.page_listening.load()) {
    core::log_info(kLifecycleTarget, "[lifecycle] the page has not started yet; " + std::string(what) + " waits for it");
    return true;
  }
  return !held.exchange(false) || send(lifecycle);
}

bool send_quit_request_when_page_listens(Lifecycle& lifecycle) {
  return send_when_page_listens(lifecycle, lifecycle.quit_request_held, "the quit request", send_quit_request);
}

// The handshake once a quit is asked for: the page is asked through `ask` and has the watchdog's
// delay from now to answer. A request that could not be sent has quit already.
void ask_page_to_quit(Lifecycle& lifecycle, bool (*ask)(Lifecycle&)) {
  core::log_info(kLifecycleTarget, "[lifecycle] quit asked for: saving and stopping sync first");
  if (!ask(lifecycle)) return;
  // The thread keeps the lifecycle alive when it is shared (it always is in the program).
  std::shared_ptr<Lifecycle> kept = lifecycle.weak_from_this().lock();
  Lifecycle* raw = &lifecycle;
  try {
    std::thread([kept, raw] { quit_watchdog_thread(*raw); }).detach();
  } catch (const std::system_error& e) {
    // Without a watchdog the page's answer alone ends the program; say why it has none.
    core::log_warn(kLifecycleTarget, std::string("[lifecycle] could not start the quit watchdog: ") + e.what());
  }
}

}  // namespace

std::string lifecycle_json(const LifecycleState& state) {
  std::string out = "{\n  \"login\": \"";
  out += login_name(state.login);
  out += "\",\n  \"close_notice_seen\": ";
  out += state.close_notice_seen ? "true" : "false";
  out += ",\n  \"restart_mark\": ";
  if (state.restart_mark) {
    out += "{\n    \"at_ms\": " + std::to_string(state.restart_mark->at_ms) + ",\n    \"hidden\": ";
    out += state.restart_mark->hidden ? "true" : "false";
    out += "\n  }";
  } else {
    out += "null";
  }
  out += "\n}";
  return out;
}

std::optional<LifecycleState> parse_lifecycle_json(std::string_view text) {
  if (!platform::is_valid_utf8(text)) return std::nullopt;
  auto read = json::read_text<LifecycleState>(text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

bool quiet_launch(const std::optional<RestartMark>& mark, bool launched_at_login, std::uint64_t launched_at_ms) {
  if (mark && mark->at_ms <= launched_at_ms && launched_at_ms - mark->at_ms <= kRestartMarkWindowMs) {
    return mark->hidden;
  }
  return launched_at_login;
}

void LifecycleSlot::place(std::shared_ptr<Lifecycle> lifecycle) {
  std::lock_guard lock(mutex_);
  if (kept_ || !lifecycle) return;
  kept_ = std::move(lifecycle);
  placed_.store(kept_.get());
}

LifecycleSlot& lifecycle_slot() {
  static LifecycleSlot* const slot = new LifecycleSlot();  // lives until the process ends
  return *slot;
}

std::shared_ptr<Lifecycle> load_lifecycle_state(const std::optional<fs::path>& settings_folder, bool launched_at_login) {
  std::optional<fs::path> path;
  LifecycleState record;
  if (settings_folder) {
    path = *settings_folder / kLifecycleFileName;
    if (auto text = base::read_whole_file(*path)) {
      if (auto parsed = parse_lifecycle_json(*text)) record = std::move(*parsed);
    }
  }
  const std::uint64_t now = base::unix_ms_now();
  const std::optional<RestartMark> mark = record.restart_mark;
  const bool quiet = quiet_launch(mark, launched_at_login, now);
  record.restart_mark.reset();
  auto lifecycle = std::make_shared<Lifecycle>(std::move(path), mark, launched_at_login, now, record, quiet);
  save_lifecycle_state(*lifecycle);
  return lifecycle;
}

void save_lifecycle_state(Lifecycle& lifecycle) {
  if (!lifecycle.settings_path) return;
  std::lock_guard saving(lifecycle.save_lock);
  const std::string text = lifecycle_json(copy_lifecycle_settings(lifecycle));
  if (auto written = base::write_file_atomically(*lifecycle.settings_path, text); !written) {
    core::log_warn(kLifecycleTarget, "[lifecycle] could not save the lifecycle settings: " + written.error());
  }
}

LifecycleState copy_lifecycle_settings(Lifecycle& lifecycle) { return *lifecycle.settings.lock(); }

void set_restart_mark(Lifecycle& lifecycle, bool hidden) {
  lifecycle.settings.lock()->restart_mark = RestartMark{base::unix_ms_now(), hidden};
  save_lifecycle_state(lifecycle);
}

void clear_restart_mark(Lifecycle& lifecycle) {
  lifecycle.settings.lock()->restart_mark.reset();
  save_lifecycle_state(lifecycle);
}

bool main_window_is_hidden() {
  auto window = main_window();
  if (!window) return false;
  auto visible = window->is_visible();
  return visible && !*visible;
}

void mark_update_restart(Lifecycle& lifecycle) { set_restart_mark(lifecycle, main_window_is_hidden()); }

bool on_close_requested(Lifecycle* lifecycle, std::string_view window_label) {
  if (lifecycle == nullptr || window_label != "main") return false;
  const bool shown_before = copy_lifecycle_settings(*lifecycle).close_notice_seen ||
                            lifecycle->close_notice_pending.load();
  if (!lifecycle->tray_ready.load()) {
    request_quit(*lifecycle);
  } else if (shown_before) {
    hide_main_window_to_tray(*lifecycle);
  } else {
    lifecycle->close_notice_pending.exchange(true);
    send_when_page_listens(*lifecycle, lifecycle->close_notice_held, "the close notice", send_close_notice);
  }
  return true;
}

bool on_exit_requested(Lifecycle* lifecycle, std::optional<int> code) {
  if (lifecycle == nullptr) return false;
  if (code && *code == kRestartExitCode) {
    set_restart_mark(*lifecycle, main_window_is_hidden());
    return false;
  }
  if (lifecycle->quit_confirmed.load()) return false;
  request_quit(*lifecycle);
  return true;
}

void request_quit(Lifecycle& lifecycle) {
  if (lifecycle.quit_requested.exchange(true)) return;
  if (!main_window()) return exit_once(lifecycle);
  // A request kept for a page still starting is bounded by the watchdog from now, like one sent.
  ask_page_to_quit(lifecycle, send_quit_request_when_page_listens);
}

void request_quit_of_pages(Lifecycle& lifecycle) {
  if (lifecycle.quit_requested.exchange(true)) return;
  ask_page_to_quit(lifecycle, send_quit_request);
}

void finish_quit(Lifecycle& lifecycle) {
  if (!lifecycle.quit_requested.load()) return;
  if (const auto& answered = shell_link().quit_answered; answered && !answered()) {
    core::log_info(kLifecycleTarget, "[lifecycle] a page saved and stopped; waiting for the others");
    return;
  }
  core::log_info(kLifecycleTarget, "[lifecycle] saved and stopped; quitting");
  exit_once(lifecycle);
}

void quit_watchdog_thread(Lifecycle& lifecycle) {
  std::this_thread::sleep_for(lifecycle.quit_watchdog_delay);
  if (lifecycle.quit_confirmed.load()) return;
  core::log_warn(kLifecycleTarget, "[lifecycle] the window did not finish saving in time; quitting");
  exit_once(lifecycle);
}

bool emit_close_notice() {
  const auto& emit = shell_link().emit_to_main;
  return emit && emit("lifecycle:close-notice", "null").has_value();
}

void page_listens(Lifecycle& lifecycle) {
  if (lifecycle.page_listening.exchange(true)) return;
  if (lifecycle.close_notice_held.exchange(false)) send_close_notice(lifecycle);
  if (lifecycle.quit_request_held.exchange(false)) send_quit_request(lifecycle);
}

void page_loading(Lifecycle& lifecycle) {
  lifecycle.page_listening.exchange(false);
  if (lifecycle.close_notice_pending.load()) lifecycle.close_notice_held.exchange(true);
  if (lifecycle.quit_requested.load() && !lifecycle.quit_confirmed.load()) lifecycle.quit_request_held.exchange(true);
}

void hide_main_window_to_tray(Lifecycle& lifecycle) {
  // A notice still kept for the page has nothing left to explain once the window is hidden.
  lifecycle.close_notice_held.exchange(false);
  const bool pending = lifecycle.close_notice_pending.exchange(false);
  const bool first_hide = !pending && !copy_lifecycle_settings(lifecycle).close_notice_seen;
  if (pending || first_hide) {
    lifecycle.settings.lock()->close_notice_seen = true;
    save_lifecycle_state(lifecycle);
  }
  if (auto window = main_window()) (void)window->hide();
}

}  // namespace tavlen::desktop
