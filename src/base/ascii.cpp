/*
 * Extends the header's one-byte case folding to whole texts and escapes line breaks.
 */
#include "base/ascii.h"

namespace tavlen::base {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap for a text shorter than the
  // suffix. "a.MD" against ".md" compares from offset 4 - 3 = 1.
  return text.size() >= suffix.size() &&
         equal_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

std::string escape_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

}  // namespace tavlen::base
