// The window door's half of the channel-file origin (channel_file_origin.h): a request on the asset
// scheme for "/files/<capability>" answered with the same checks as the serve door. Included by the
// window module only (it needs WebKitGTK's headers); takes no lock of its own.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string_view>

#include "shell/channel_file_origin.h"

namespace tavlen::shell {

inline AssetAnswer window_channel_file(WebKitURISchemeRequest* request, std::string_view path) {
  std::optional<std::string_view> site;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* value = soup_message_headers_get_one(headers, "Sec-Fetch-Site")) site = value;
  }
  return answer_channel_file(path, site);
}

}  // namespace tavlen::shell
