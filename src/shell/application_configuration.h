// The application configuration: the fixed description of the program that the shell starts from
// (identity, the one window, where the page comes from, its content security policy, bundle data,
// the plug-in settings, the operations of the shell the page may call) and the embedded page files.
// `build_app_context` copies the constants that the build step generated from config/app.json; the
// result never changes afterwards and may be read from any thread without a lock.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_table.h"

namespace tavlen::shell {

struct WindowConfiguration {
  std::string label;    // "main"
  std::string content;  // "index.html" of the embedded page
  std::string title;
  int width = 0;  // logical pixels; the setup hook sizes the window to the screen afterwards
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool visible = false;  // created hidden: the start-up reveal shows it
  bool decorations = true;
  bool transparent = false;
  bool drag_drop = true;
};

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

struct BundleConfiguration {
  std::vector<std::string> icons;
  std::string publisher;
  std::string short_description;
};

struct PluginSettings {
  std::vector<std::string> deep_link_schemes;  // "orvekvault"
  std::vector<std::string> updater_endpoints;
  std::string updater_pubkey;  // minisign public key, base64 of its two lines
};

struct ApplicationConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfiguration window;
  std::string dev_url;  // where a development build loads the page from
  std::vector<CspDirective> csp;  // in the window door's form
  BundleConfiguration bundle;
  PluginSettings plugins;
};

// The operations of the shell that window "main" may call ("window:show", "clipboard:write-text",
// ...). Everything else the page asks of the shell is refused. The native commands are not governed
// by this list.
class PermissionCatalogue {
 public:
  explicit PermissionCatalogue(std::vector<std::string> granted);
  bool allows(std::string_view operation) const;
  const std::vector<std::string>& granted() const { return granted_; }

 private:
  std::vector<std::string> granted_;  // sorted
};

struct AppContext {
  ApplicationConfiguration config;
  PermissionCatalogue permissions{{}};
  const AssetTable* assets = nullptr;  // the embedded page files
};

// Builds the context from the generated constants. Only allocates and copies.
AppContext build_app_context();

// The application's version, as config/app.json gives it (the one place it is written).
std::string_view application_version();

// The plug-in settings as config/app.json gives them (the deep-link schemes, the updater's endpoint
// and public key).
PluginSettings configured_plugin_settings();

// Which front door serves the page: the window (asset scheme) or the loopback server.
enum class Door { window, serve };

// The origin of the window door's page and the base of its command scheme.
inline constexpr std::string_view kWindowPageOrigin = "tavlen://localhost";
inline constexpr std::string_view kWindowIpcBase = "ipc://localhost/";

// The content security policy as one header value, directives separated by "; ". `frame-src`
// allows only the origin that serves channel files: the configured one in the window (the page's
// own, kWindowPageOrigin), and the server's own origin ('self') in the serve door.
// `script_hashes` ("'sha256-…'") are added to `script-src`; the shell passes them for HTML answers.
std::string content_security_policy(const ApplicationConfiguration& config, Door door,
                                    std::span<const std::string_view> script_hashes = {});

// An answer to a request of the page for one of its files, as both doors send it.
struct AssetAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // CSP and the other fixed headers
};

// Answers a GET of `path` (query and fragment ignored; "/" is "/index.html") from the context's
// table. Every answer, a 404 included, carries the content security policy; HTML answers carry the
// inline scripts' hash sources in it.
AssetAnswer answer_asset_request(const AppContext& context, Door door, std::string_view path);

}  // namespace tavlen::shell
