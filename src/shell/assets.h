// The page's assets as the doors serve them: a path of the page (such as "/" or "/app.js") to its
// bytes, content type and the response headers the page needs (its content security policy).
// Until the front-end is built into the program, the page is one empty document.
// Thread-safe; takes no lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavlen::shell {

struct PageAsset {
  std::string_view content_type;
  std::string_view body;
  std::string_view content_security_policy;
};

// The asset at `path` (no query), or nothing when the page has none there.
std::optional<PageAsset> find_page_asset(std::string_view path);

}  // namespace tavlen::shell
