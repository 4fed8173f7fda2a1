// What the window module lends the desktop subsystem beside the window itself: the
// notification-area icon (an Ayatana AppIndicator) and the GTK clipboard. Both are built into the
// module (tavlen-window.so) and used on the main thread only, except `TrayStatusEntry::set_text`,
// which carries its change over to the main thread.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "desktop/main_window.h"

namespace tavlen::shell {

// Makes the icon with the menu "Open Tavlen", the status entry "Starting" (disabled), a separator
// and "Quit Tavlen". Fails without a StatusNotifierWatcher on the session bus, or without
// `icon_png` ("asset not found: the app icon"). `icon_folder` is where the icon's image is written
// for the tray host to read.
std::expected<std::shared_ptr<desktop::TrayStatusEntry>, std::string> make_tray_icon(
    desktop::TrayMenuHandler menu, const std::optional<std::string>& icon_png, const std::string& icon_folder);

// The clipboard of the display (CLIPBOARD selection): text, and `text/html` beside it.
std::shared_ptr<desktop::ClipboardFacility> gtk_clipboard_facility();

}  // namespace tavlen::shell
