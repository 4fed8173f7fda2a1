// Opening at login: the user's XDG autostart entry `com.orvek.tavlen.desktop`, which starts the
// program with `--at-login` (a quiet launch). The start-up policy `refresh_login_entry` turns it on
// for a new installation, leaves the choice to the person for an installation from before, and
// writes it again when the entry in force starts another copy of the program; the quick commands
// `get_open_at_login` / `set_open_at_login` answer `OpenAtLoginStatus`.
//
// The entry in force is the user's one, else a machine-wide one of the same name; it is off when
// it says `Hidden=true` or `X-GNOME-Autostart-enabled=false`. While an entry that names this
// program is in force, no second one is written. Turning it off removes the user's entry and, while a
// machine-wide one is on, writes a user entry with `Hidden=true` in its place. Takes the `settings` lock of `Lifecycle` only to
// copy the settings or change `login`; the entry's file is read and written outside it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "desktop/lifecycle.h"

namespace tavlen::desktop {

// The running executable's path as text (U+FFFD for what is not UTF-8); empty when unknown.
std::string current_exe_text();
// The entry's Exec value for `exe`: the quoted path, a blank, `--at-login`.
std::string login_exec_line(std::string_view exe);
// True when `exec` (white space at its ends trimmed) is exactly the Exec value for `exe`.
bool login_entry_names_exe(std::string_view exec, std::string_view exe);
// The entry in force exists, has an Exec value and is not turned off; any failure is false.
bool login_entry_enabled();
std::expected<void, std::string> write_login_entry();

void refresh_login_entry(Lifecycle& lifecycle, bool from_before);
// {"supported":true,"enabled":..,"ask":..,"tray":..}
std::string open_at_login_status(Lifecycle& lifecycle);
// The status after the change, or "Couldn't change opening at login: {}".
std::expected<std::string, std::string> change_open_at_login(Lifecycle& lifecycle, bool enabled);

}  // namespace tavlen::desktop
