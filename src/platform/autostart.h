// Entries of the XDG autostart folders: the user's (`$XDG_CONFIG_HOME/autostart`), which
// overrides the machine-wide ones of the same name (each folder of `$XDG_CONFIG_DIRS`, else
// /etc/xdg, joined with `autostart`). An entry is turned off by `Hidden=true` or
// `X-GNOME-Autostart-enabled=false`. Pure file work; no locks; safe from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlen::platform {

struct AutostartEntry {
  std::filesystem::path path;
  std::optional<std::string> exec;  // the Exec value as written in the file, escapes kept
  bool turned_off = false;
};

std::expected<std::filesystem::path, std::string> user_autostart_folder();
std::vector<std::filesystem::path> machine_autostart_folders();

// The entry `name` in `folder`: nothing when there is no such file; a failure when it cannot be
// read or is not a desktop entry.
std::expected<std::optional<AutostartEntry>, std::string> read_autostart_entry(const std::filesystem::path& folder,
                                                                              std::string_view name);

// The entry in force for `name`: the user's when it has one, else the first machine-wide one.
std::expected<std::optional<AutostartEntry>, std::string> effective_autostart_entry(std::string_view name);

// The text of an entry that starts `exec_line` (a desktop-entry Exec value) at login.
std::string autostart_entry_text(std::string_view display_name, std::string_view exec_line);
// The text of a user entry that turns a machine-wide one of the same name off (`Hidden=true`).
std::string hidden_autostart_entry_text(std::string_view display_name, std::string_view exec_line);

}  // namespace tavlen::platform
