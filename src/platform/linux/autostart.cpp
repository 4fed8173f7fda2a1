/*
 * Looks up the desktop entries that start a program at login and builds the text of new ones. A
 * lookup asks the user's own autostart folder first, then the machine's folders in the order the
 * environment lists them. The first folder with an entry of that name decides, even when the entry
 * is turned off or cannot be read. The texts are only returned; putting them on disk is left to
 * the caller. Nothing is kept between calls.
 */
#include "platform/autostart.h"

#include <glib.h>

#include <cstdlib>
#include <system_error>

#include "platform/known_folders.h"

namespace tavlen::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGroup = "Desktop Entry";

// A key's raw value, or nothing when the key is missing.
std::optional<std::string> raw_value(GKeyFile* file, const char* key) {
  // GLib answers a newly allocated string, so it is copied and freed here. The value is raw:
  // escapes such as \s stay as they are written.
  gchar* value = g_key_file_get_value(file, kGroup, key, nullptr);
  if (value == nullptr) return std::nullopt;
  std::string out = value;
  g_free(value);
  return out;
}

// The parts go in unchanged, so the name and the command must already be escaped for a desktop
// entry and hold no line break. `tail` brings its own line ends.
std::string autostart_text_with(std::string_view display_name, std::string_view exec_line, std::string_view tail) {
  std::string text = "[Desktop Entry]\nType=Application\nName=";
  text += display_name;
  text += "\nExec=";
  text += exec_line;
  text += "\n";
  text += tail;
  return text;
}

}  // namespace

std::expected<fs::path, std::string> user_autostart_folder() {
  auto config = roaming_data_folder();
  if (!config) return std::unexpected(config.error());
  return *config / "autostart";
}

std::vector<fs::path> machine_autostart_folders() {
  std::vector<fs::path> folders;
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  // A variable that is set but empty counts as unset.
  std::string list = dirs != nullptr && *dirs != '\0' ? dirs : "/etc/xdg";
  std::size_t start = 0;
  // "/a::b:/c" gives "/a", "", "b" and "/c"; only the absolute "/a" and "/c" become folders. The
  // `<=` lets the last item, even an empty one, end the loop normally.
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    if (!item.empty() && item.front() == '/') folders.push_back(fs::path(item) / "autostart");
    start = end + 1;
  }
  return folders;
}

std::expected<std::optional<AutostartEntry>, std::string> read_autostart_entry(const fs::path& folder,
                                                                              std::string_view name) {
  const fs::path path = folder / std::string(name);
  std::error_code ec;
  // Looks at the name itself, so a dangling link counts as an entry and then fails to load, rather
  // than passing for absent.
  if (!fs::exists(fs::symlink_status(path, ec))) return std::optional<AutostartEntry>();
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, &error)) {
    std::string text = error != nullptr ? error->message : "could not read the entry";
    g_clear_error(&error);
    g_key_file_free(file);
    return std::unexpected(text);
  }
  AutostartEntry entry{path, raw_value(file, "Exec"), false};
  // A file that parses but lacks the main group can start nothing, so it counts as turned off.
  if (!g_key_file_has_group(file, kGroup)) entry.turned_off = true;
  // A missing key compares unequal to any text, so only an explicit value turns the entry off.
  if (raw_value(file, "Hidden") == "true") entry.turned_off = true;
  if (raw_value(file, "X-GNOME-Autostart-enabled") == "false") entry.turned_off = true;
  g_key_file_free(file);
  return entry;
}

std::expected<std::optional<AutostartEntry>, std::string> effective_autostart_entry(std::string_view name) {
  auto user = user_autostart_folder();
  if (!user) return std::unexpected(user.error());
  auto own = read_autostart_entry(*user, name);
  // Stops on a failure as well as on a find: an unreadable user entry must not be passed over in
  // favour of the machine's.
  if (!own || *own) return own;
  for (const auto& folder : machine_autostart_folders()) {
    auto machine = read_autostart_entry(folder, name);
    if (!machine || *machine) return machine;
  }
  return std::optional<AutostartEntry>();
}

std::string autostart_entry_text(std::string_view display_name, std::string_view exec_line) {
  return autostart_text_with(display_name, exec_line, "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
}

std::string hidden_autostart_entry_text(std::string_view display_name, std::string_view exec_line) {
  return autostart_text_with(display_name, exec_line, "Hidden=true\n");
}

}  // namespace tavlen::platform
