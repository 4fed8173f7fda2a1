#include "platform/url_scheme.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/known_folders.h"
#include "platform/os_error.h"

namespace tavlen::platform {

namespace {

bool is_scheme_name(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The schemes an existing entry already lists in its MimeType line.
std::vector<std::string> listed_mime_types(const std::filesystem::path& entry) {
  std::ifstream in(entry);
  std::vector<std::string> types;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("MimeType=")) continue;
    std::istringstream items(line.substr(9));
    std::string item;
    while (std::getline(items, item, ';')) {
      if (!item.empty()) types.push_back(item);
    }
  }
  return types;
}

// Makes the entry the default handler of `type` the way `xdg-mime default` does on GNOME, through
// GIO, which writes the user's mimeapps.list itself: no shell script and its helpers to start and
// wait for.
std::expected<void, std::string> set_default_handler(const std::filesystem::path& entry, const std::string& type) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  if (info == nullptr) return std::unexpected("could not read the desktop entry " + entry.string());
  GError* error = nullptr;
  const bool set = g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &error);
  g_object_unref(info);
  if (set) return {};
  std::string message = error == nullptr ? "unknown error" : error->message;
  g_clear_error(&error);
  return std::unexpected("could not make the program the handler of " + type + ": " + message);
}

}  // namespace

std::string desktop_exec_line(const std::filesystem::path& program, std::string_view arguments) {
  // A path is quoted only when it holds a character the entry format reserves: launchers that
  // split the line themselves (xdg-open without a desktop) keep the quotes as part of the name.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  const std::string path = program.string();
  const bool quote = path.find_first_of(kReserved) != std::string::npos;
  std::string quoted = quote ? "\"" : "";
  for (char c : path) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  if (quote) quoted += '"';
  quoted += ' ';
  quoted += arguments;
  // The entry format escapes backslashes once more in string values.
  std::string line;
  for (char c : quoted) {
    if (c == '\\') line += '\\';
    line += c;
  }
  return line;
}

std::expected<void, std::string> register_url_scheme(std::string_view scheme, const UrlSchemeProgram& program,
                                                     const WriteWholeFile& write) {
  if (!is_scheme_name(scheme)) return std::unexpected("\"" + std::string(scheme) + "\" is not a URL scheme name");
  auto data = local_data_folder();
  if (!data) return std::unexpected(data.error());
  const std::filesystem::path folder = *data / "applications";
  const std::string entry_name = std::string(kAppIdentifier) + ".desktop";
  const std::filesystem::path entry = folder / entry_name;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("could not create " + folder.string() + ": " + os_error_text(ec));

  std::vector<std::string> types = listed_mime_types(entry);
  const std::string type = "x-scheme-handler/" + std::string(scheme);
  if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  std::string text = "[Desktop Entry]\nType=Application\nName=" + program.name +
                     "\nExec=" + desktop_exec_line(program.program) +
                     "\nIcon=" + std::string(kAppIdentifier) + "\nTerminal=false\nNoDisplay=true\nMimeType=";
  for (const auto& t : types) text += t + ";";
  text += "\n";
  if (auto written = write(entry, text); !written) return std::unexpected(written.error());
  return set_default_handler(entry, type);
}

}  // namespace tavlen::platform
