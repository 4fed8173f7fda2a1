// A console line the page sends to the log, through either door: the JSON body {"level": "info" |
// "warn" | "error", "message": text}. The line is written with the target "webview" and scrubbed
// like every record. Thread-safe (the logger's own lock).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tavlen::shell {

// Writes the line; fails with a one-line text, writing nothing, when the body is not such an object.
std::expected<void, std::string> log_page_line(std::string_view body);

}  // namespace tavlen::shell
