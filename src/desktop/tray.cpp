/*
 * Shapes status text for the tray, creates the icon and turns its menu clicks into showing the
 * window or quitting. `apply_tray_status` writes to the entry that `create_tray_icon` stored;
 * while none is stored, the text is dropped. The menu and the page's launch reveal both end in
 * `show_main_window`, which clears the `stay_hidden` flag that the reveal tests first.
 */
#include "desktop/tray.h"

#include <unicode/uchar.h>

#include <vector>

#include "base/unicode_text.h"
#include "core/log.h"

namespace tavlen::desktop {

std::string clamp_tray_status(std::string_view text) {
  std::vector<char32_t> kept;
  bool space = false;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = base::next_code_point(text, i);
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) {
      // A run of white space only marks a pending space, written once another character follows. A
      // leading run marks nothing because `kept` is still empty, and a trailing one is never
      // written: "  a \t b " gives "a b".
      space = !kept.empty();
      continue;
    }
    if (space) kept.push_back(U' ');
    space = false;
    kept.push_back(c);
  }
  if (kept.size() > kTrayStatusMaxChars) {
    // Exactly 60 characters pass whole; 61 become 59 plus the ellipsis. Cutting code points before
    // they are encoded cannot split a multi-byte character.
    kept.resize(kTrayStatusMaxChars - 1);
    kept.push_back(U'\u2026');
  }
  std::string out;
  for (char32_t c : kept) base::append_code_point(out, c);
  return out;
}

void apply_tray_status(Lifecycle& lifecycle, std::string_view text) {
  auto tray = lifecycle.tray.lock();
  if (*tray) (void)(*tray)->set_text(clamp_tray_status(text));
}

void create_tray_icon(Lifecycle& lifecycle) {
  const auto& make = shell_link().make_tray_icon;
  // The menu callback keeps this plain address, so the lifecycle must outlive the icon.
  Lifecycle* const target = &lifecycle;
  auto made = make ? make([target](std::string_view id) { handle_tray_menu(target, id); })
                   : std::expected<std::shared_ptr<TrayStatusEntry>, std::string>(
                         std::unexpected(std::string("this door has no notification area")));
  if (!made) {
    // Without an icon there is no tray menu to bring a hidden window back, so `stay_hidden` is
    // cleared too and the page's later reveal shows the window.
    lifecycle.tray_ready.exchange(false);
    lifecycle.stay_hidden.exchange(false);
    core::log_warn(kLifecycleTarget, "[lifecycle] no tray icon (" + made.error() + "); closing the window quits");
    return;
  }
  *lifecycle.tray.lock() = std::move(*made);
  lifecycle.tray_ready.exchange(true);
  // The flag is only ever cleared here, not set: a quiet launch keeps the value it already had.
  if (!quiet_launch(lifecycle.launch_mark, lifecycle.launched_at_login, lifecycle.launched_at_ms)) {
    lifecycle.stay_hidden.exchange(false);
  }
  core::log_info(kLifecycleTarget, "[lifecycle] tray icon ready; closing the window hides it");
}

void handle_tray_menu(Lifecycle* lifecycle, std::string_view id) {
  if (id == "tray-open") return show_main_window(lifecycle, main_window().get());
  if (id == "tray-quit" && lifecycle != nullptr) request_quit(*lifecycle);
}

void show_main_window(Lifecycle* lifecycle, MainWindow* window) {
  // Cleared before the window test, so an open request that finds no window yet still lets the
  // later reveal show it.
  if (lifecycle != nullptr) lifecycle->stay_hidden.exchange(false);
  if (window == nullptr) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->focus();
}

bool reveal_or_stay_quiet(Lifecycle& lifecycle, MainWindow* window) {
  bool shown = false;
  if (lifecycle.stay_hidden.load()) {
    core::log_info(kLifecycleTarget, "[lifecycle] quiet launch: the window stays hidden");
  } else {
    show_main_window(&lifecycle, window);
    shown = true;
  }
  // The page asks for the reveal once its events are wired: what waited for it goes to it now.
  page_listens(lifecycle);
  return shown;
}

}  // namespace tavlen::desktop
