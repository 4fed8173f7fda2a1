/*
 * Judges paths and names by rules that need no disk access. check_name_segments splits a path at
 * its slashes and hands the names to check_single_name, which tests characters first, then the
 * ending, then reserved device names, and returns the sentence of the first rule broken.
 * trimmed_stem cuts a name down both for recognizing a device name and for showing it.
 */
#include "health/name_checks.h"

#include <array>
#include <utility>

#include "base/ascii.h"
#include "base/unicode_text.h"

namespace tavlen::health {

namespace {

constexpr std::size_t kLongPath = 200;

struct Forbidden {
  char c;
  std::string_view description;
};

constexpr std::array<Forbidden, 9> kForbidden{{
    {'"', "a double quote"},
    {'*', "an asterisk"},
    {'/', "a slash"},
    {':', "a colon"},
    {'<', "a less-than sign"},
    {'>', "a greater-than sign"},
    {'?', "a question mark"},
    {'\\', "a backslash"},
    {'|', "a vertical bar"},
}};

// A code point is white space when trimming leaves nothing of it, which keeps this test in line
// with trim_white_space.
bool is_white_space(char32_t c) {
  std::string one;
  base::append_code_point(one, c);
  return base::trim_white_space(one).empty();
}

// The stem before the first dot with trailing characters removed while `drop` says so.
template <class Drop>
std::string_view trimmed_stem(std::string_view name, Drop drop) {
  std::string_view stem = name.substr(0, name.find('.'));
  for (;;) {
    if (stem.empty()) return stem;
    // Step back over one code point.
    std::size_t start = stem.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(stem[start]) & 0xC0) == 0x80) --start;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so start now lies on its first byte
    // and a cut there can't split it.
    std::size_t i = start;
    char32_t c = base::next_code_point(stem, i);
    if (!drop(c)) return stem;
    stem = stem.substr(0, start);
  }
}

}  // namespace

std::optional<CheckItem> check_long_path(std::string_view path) {
  // Counts characters, not bytes: 200 times "é" is 400 bytes and passes, 201 times is reported.
  std::size_t count = base::count_scalars(path);
  if (count <= kLongPath) return std::nullopt;
  return CheckItem{std::string(path), std::nullopt, std::to_string(count) + " characters", std::nullopt};
}

std::optional<CheckItem> check_name_segments(std::string_view path) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    std::string_view name = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (auto sentence = check_single_name(name)) {
      return CheckItem{std::string(path), std::nullopt, std::move(*sentence), std::nullopt};
    }
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

std::optional<std::string> check_single_name(std::string_view name) {
  for (char ch : name) {
    // Plain char may be signed; without the cast, bytes of non-ASCII letters could be negative and
    // count as control characters.
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return "A name can't contain a control character.";
    for (const Forbidden& f : kForbidden) {
      if (ch == f.c) {
        return "A name can't contain " + std::string(f.description) + " (" + std::string(1, ch) + ").";
      }
    }
  }
  if (name.ends_with(' ')) return "A name can't end with a space.";
  if (name.ends_with('.')) return "A name can't end with a dot.";
  if (is_windows_reserved_name(name)) {
    // "AUX .txt" is shown as "AUX", with its own case kept.
    std::string_view shown = trimmed_stem(name, [](char32_t c) { return c == U' '; });
    return "\"" + std::string(shown) + "\" is a name Windows keeps for itself.";
  }
  return std::nullopt;
}

bool is_windows_reserved_name(std::string_view name) {
  std::string_view stem =
      trimmed_stem(name, [](char32_t c) { return c == U'\uFEFF' || is_white_space(c); });
  if (stem.empty()) return false;
  std::string key = base::ascii_lower(stem);
  for (std::string_view word : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (key == word) return true;
  }
  if (!key.starts_with("com") && !key.starts_with("lpt")) return false;
  // "com1" leaves "1" and matches; "com10" leaves "10" and doesn't, nor does "com" alone. The
  // superscript digits take two bytes each in UTF-8, so they are compared as strings.
  std::string_view digit = std::string_view(key).substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  return digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3";
}

}  // namespace tavlen::health
