// UTF-8 validation and lossy conversion by the Unicode rules (no overlong forms, no surrogates,
// nothing above U+10FFFF). Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavlen::platform {

struct Utf8Scan {
  std::size_t valid_up_to = 0;  // length of the longest valid prefix
  bool cut_at_end = false;      // the rest is the start of a valid character cut off by the end
};

Utf8Scan scan_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The text with every ill-formed sequence (each maximal subpart) replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace tavlen::platform
