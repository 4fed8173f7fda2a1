// ASCII character classes and letter case over bytes. Only A-Z and a-z have a case here; every
// other byte, UTF-8 lead and continuation bytes included, is left as it is and matches only
// itself, whatever the process's locale. Pure functions; no lock; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace tavlen::base {

constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_letter(char c) { return is_ascii_upper(c) || is_ascii_lower(c); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// The value of a hex digit (0-9, a-f, A-F), or -1 for any other byte.
constexpr int hex_digit_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A-Z as a-z; any other byte unchanged.
constexpr char ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);

// Equal lengths and equal bytes once A-Z are folded to a-z.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// True when the last bytes of `text` equal `suffix` once A-Z are folded to a-z.
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix);

// `text` with each CR written as the two characters "\r" and each LF as "\n", so that it stays
// on one line; every other byte unchanged.
std::string escape_line_breaks(std::string_view text);

}  // namespace tavlen::base
