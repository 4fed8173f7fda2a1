// The notification-area icon and every way the main window is shown outside its own controls:
// `create_tray_icon` (once, from the setup hook), the status entry of its menu, the menu's entries
// ("Open Tavlen" shows the window, "Quit Tavlen" starts the quit flow), `show_main_window` and the
// launch reveal `reveal_or_stay_quiet`, which keeps a quiet launch hidden.
//
// The `tray` lock of `Lifecycle` is held by `create_tray_icon` while it stores the status entry and
// by `apply_tray_status` for the whole text change; nothing else is taken under it.
#pragma once

#include <string>
#include <string_view>

#include "desktop/lifecycle.h"

namespace tavlen::desktop {

inline constexpr std::size_t kTrayStatusMaxChars = 60;

// White space runs become one space, ends trimmed; past 60 scalar values the first 59 and "…".
std::string clamp_tray_status(std::string_view text);
void apply_tray_status(Lifecycle& lifecycle, std::string_view text);

// Makes the icon through the shell; on failure runs on without one (`tray_ready` and `stay_hidden`
// false) and logs why.
void create_tray_icon(Lifecycle& lifecycle);
// The icon's menu: "tray-open" shows the window, "tray-quit" starts the quit flow.
void handle_tray_menu(Lifecycle* lifecycle, std::string_view id);

// Clears `stay_hidden` (when a lifecycle is given), then un-minimises, shows and focuses the main
// window (when there is one), in that order, ignoring failures.
void show_main_window(Lifecycle* lifecycle, MainWindow* window);
// While `stay_hidden` is set, logs the quiet launch and answers false; otherwise shows the window
// and answers true. The page asks for it once its start-up has wired the host's events, so it then
// counts as listening (`page_listens`).
bool reveal_or_stay_quiet(Lifecycle& lifecycle, MainWindow* window);

}  // namespace tavlen::desktop
