// Registering this program as the handler of a URL scheme (deep links), so that opening
// "<scheme>://..." starts it with the URL as its one argument. On Linux: the application's
// desktop entry in $XDG_DATA_HOME/applications ("com.orvek.tavlen.desktop", listing every scheme
// registered so far as x-scheme-handler/<scheme>) made the scheme's default in the user's mimeapps.list
// through GIO, as `xdg-mime default` does on GNOME.
// Not thread-safe against itself; the setup hook calls it from the main thread only.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tavlen::platform {

struct UrlSchemeProgram {
  std::string name;                // shown by the desktop ("Tavlen")
  std::filesystem::path program;   // the executable the desktop starts
};

// Writes a whole file so that a reader sees the old one or the new one (the caller's atomic writer).
using WriteWholeFile =
    std::function<std::expected<void, std::string>(const std::filesystem::path&, std::string_view)>;

// Writes the desktop entry with `write` and makes the program the scheme's default handler.
std::expected<void, std::string> register_url_scheme(std::string_view scheme, const UrlSchemeProgram& program,
                                                     const WriteWholeFile& write);

// The desktop entry's Exec value for `program` followed by `arguments` (the URL placeholder unless
// told): the path quoted as the desktop-entry format asks ("\"/opt/t a/tavlen\" %u").
std::string desktop_exec_line(const std::filesystem::path& program, std::string_view arguments = "%u");

}  // namespace tavlen::platform
