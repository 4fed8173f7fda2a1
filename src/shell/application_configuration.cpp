/*
 * Builds the program's fixed context from generated constants and answers page requests from it. A
 * request is looked up in the asset table, its body is decompressed, and the policy header is then
 * assembled from the configured directives, the door and, for HTML, the script hashes. Found
 * files, unknown paths and failed reads all pass through the same header code at the end.
 */
#include "shell/application_configuration.h"

#include <algorithm>

namespace tavlen::shell {

namespace {

std::vector<std::string> copy_all(std::span<const std::string_view> items) {
  return {items.begin(), items.end()};
}

void append_header(AssetAnswer& answer, std::string name, std::string value) {
  answer.headers.emplace_back(std::move(name), std::move(value));
}

// A prefix test, so "text/html; charset=utf-8" matches too; the comparison is case-sensitive.
bool is_html(std::string_view content_type) { return content_type.starts_with("text/html"); }

}  // namespace

// Sorting must come first: std::unique removes only neighbouring duplicates, and the binary search
// in allows() relies on the order. Granting b, a, b leaves a, b.
PermissionCatalogue::PermissionCatalogue(std::vector<std::string> granted) : granted_(std::move(granted)) {
  std::sort(granted_.begin(), granted_.end());
  granted_.erase(std::unique(granted_.begin(), granted_.end()), granted_.end());
}

bool PermissionCatalogue::allows(std::string_view operation) const {
  // The comparison takes views, so the lookup builds no temporary string. Only an exact match
  // counts; a prefix of a granted operation does not.
  return std::binary_search(granted_.begin(), granted_.end(), operation,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

AppContext build_app_context() {
  namespace g = generated;
  AppContext context;
  ApplicationConfiguration& c = context.config;
  c.product_name = g::kProductName;
  c.version = g::kVersion;
  c.identifier = g::kIdentifier;
  c.window = WindowConfiguration{
      .label = std::string(g::kWindow.label),
      .content = std::string(g::kWindow.content),
      .title = std::string(g::kWindow.title),
      .width = g::kWindow.width,
      .height = g::kWindow.height,
      .min_width = g::kWindow.min_width,
      .min_height = g::kWindow.min_height,
      .visible = g::kWindow.visible,
      .decorations = g::kWindow.decorations,
      .transparent = g::kWindow.transparent,
      .drag_drop = g::kWindow.drag_drop,
  };
  c.dev_url = g::kDevUrl;
  for (const auto& directive : g::kCsp) {
    c.csp.push_back(CspDirective{std::string(directive.name), copy_all(directive.sources)});
  }
  c.bundle = BundleConfiguration{copy_all(g::kIcons), std::string(g::kPublisher),
                                 std::string(g::kShortDescription)};
  c.plugins = configured_plugin_settings();
  context.permissions = PermissionCatalogue(copy_all(g::kPermissions));
  // Points at the table with static lifetime, so copies of the context can share it without owning
  // it.
  context.assets = &AssetTable::embedded();
  return context;
}

// Directives keep their configured order. With default-src 'self' and frame-src x configured, the
// serve door gets "default-src 'self'; frame-src 'self'", while the window door keeps x.
std::string content_security_policy(const ApplicationConfiguration& config, Door door,
                                    std::span<const std::string_view> script_hashes) {
  std::string policy;
  for (const auto& directive : config.csp) {
    if (!policy.empty()) policy += "; ";
    policy += directive.name;
    if (directive.name == "frame-src" && door == Door::serve) {
      // The server's own origin serves local files in serve mode.
      policy += " 'self'";
      // Skips the configured sources, which would otherwise be appended after 'self' and widen the
      // directive.
      continue;
    }
    for (const auto& source : directive.sources) policy += " " + source;
    if (directive.name == "script-src") {
      for (auto hash : script_hashes) {
        policy += ' ';
        policy += hash;
      }
    }
  }
  return policy;
}

AssetAnswer answer_asset_request(const AppContext& context, Door door, std::string_view path) {
  AssetAnswer answer;
  const AssetEntry* entry = context.assets == nullptr ? nullptr : context.assets->find(path);
  // An unknown path, or a context without a table, never reaches read(). The empty error only
  // fills the slot, because the 404 branch below writes its own text.
  std::expected<std::string, std::string> body =
      entry == nullptr ? std::unexpected(std::string()) : context.assets->read(*entry);
  if (entry != nullptr && body) {
    answer.status = 200;
    answer.content_type = entry->content_type;
    answer.body = std::move(*body);
  } else {
    // A known entry that cannot be read is a 500 whose body is the message from read().
    answer.status = entry == nullptr ? 404 : 500;
    answer.content_type = "text/plain; charset=utf-8";
    answer.body = entry == nullptr ? "not found" : body.error();
  }
  std::span<const std::string_view> hashes;
  // Status 200 implies that an entry was found, so `assets` is not null here. For other answers
  // the span stays empty and the policy carries no hashes.
  if (answer.status == 200 && is_html(answer.content_type)) hashes = context.assets->script_hashes();
  append_header(answer, "Content-Security-Policy", content_security_policy(context.config, door, hashes));
  append_header(answer, "X-Content-Type-Options", "nosniff");
  return answer;
}

std::string_view application_version() { return generated::kVersion; }

PluginSettings configured_plugin_settings() {
  namespace g = generated;
  return PluginSettings{copy_all(g::kDeepLinkSchemes), copy_all(g::kUpdaterEndpoints), std::string(g::kUpdaterPubkey)};
}

}  // namespace tavlen::shell
