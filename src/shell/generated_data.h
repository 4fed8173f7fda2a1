// What the build step (scripts/pack-assets.mjs) generates from config/app.json and frontend/dist:
// the application configuration's constants and the embedded page files. Read these only through
// application_configuration.h and asset_table.h. Immutable; no locks.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tavlen::shell {

// One embedded file: its request path ("/index.html"), content type, and where its brotli stream
// lies in the blob. `size` is the decompressed length.
struct AssetEntry {
  std::string_view path;
  std::string_view content_type;
  std::size_t offset = 0;
  std::size_t compressed_size = 0;
  std::size_t size = 0;
};

namespace generated {

struct CspDirective {
  std::string_view name;
  std::span<const std::string_view> sources;
};

struct WindowConstants {
  std::string_view label;
  std::string_view content;
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
  bool visible;
  bool decorations;
  bool transparent;
  bool drag_drop;
};

extern const std::string_view kProductName;
extern const std::string_view kVersion;
extern const std::string_view kIdentifier;
extern const WindowConstants kWindow;
extern const std::string_view kDevUrl;
extern const std::span<const CspDirective> kCsp;
extern const std::span<const std::string_view> kIcons;
extern const std::string_view kPublisher;
extern const std::string_view kShortDescription;
extern const std::span<const std::string_view> kDeepLinkSchemes;
extern const std::span<const std::string_view> kUpdaterEndpoints;
extern const std::string_view kUpdaterPubkey;
extern const std::span<const std::string_view> kPermissions;
// Hash sources ("'sha256-…'") of the inline scripts of the embedded HTML files.
extern const std::span<const std::string_view> kScriptHashes;
// Sorted by path in byte order.
extern const std::span<const AssetEntry> kAssets;
extern const std::span<const unsigned char> kAssetBlob;
// The window icon (config/icons/128x128.png), in the same blob.
extern const AssetEntry kWindowIcon;

}  // namespace generated
}  // namespace tavlen::shell
