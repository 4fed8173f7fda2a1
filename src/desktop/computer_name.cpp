/*
 * Turns the host name into a short label fit for display and for file names. The raw name is
 * checked for UTF-8, filtered one code point at a time, cut to length and trimmed; if nothing
 * remains, a fixed label takes its place. The result is worked out once and kept for the process.
 */
#include "desktop/computer_name.h"

#include <mutex>
#include <vector>

#include "base/unicode_text.h"
#include "platform/host_name.h"
#include "platform/utf8.h"

namespace tavlen::desktop {

namespace {

// Counted in code points, not bytes: 40 of them can take up to 160 bytes in UTF-8.
constexpr std::size_t kMaxChars = 40;

bool forbidden(char32_t c) {
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
      return true;
    default:
      return false;
  }
}

// Tabs and line breaks fall here and are dropped, not turned into a space: "a\tb" becomes "ab".
bool control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool invisible(char32_t c) {
  return c == 0xAD || c == 0x61C || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
         c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F);
}

bool spacing(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// What the trim removes at the ends: full stops and Unicode white space.
bool trimmed(char32_t c) { return c == U'.' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || spacing(c); }

}  // namespace

std::optional<std::string> sanitize_computer_name(std::string_view text) {
  std::vector<char32_t> out;
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = base::next_code_point(text, i);
    if (forbidden(c) || control(c) || invisible(c)) continue;
    if (spacing(c)) {
      // A space is held back until a kept character follows, so leading and trailing ones vanish
      // and runs shrink to one: " My / PC. " gives "My PC.", and the trim then takes the full
      // stop.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(U' ');
    pending_space = false;
    out.push_back(c);
  }
  // Cut before the trim, so a space or full stop that ends up last through the cut is removed too.
  if (out.size() > kMaxChars) out.resize(kMaxChars);
  std::size_t begin = 0;
  std::size_t end = out.size();
  while (begin < end && trimmed(out[begin])) ++begin;
  while (end > begin && trimmed(out[end - 1])) --end;
  if (begin == end) return std::nullopt;
  std::string label;
  for (std::size_t i = begin; i < end; ++i) base::append_code_point(label, out[i]);
  return label;
}

std::string computer_label(const std::optional<std::string>& raw) {
  // Checked first, so that the decoding loop is given well-formed text only.
  if (!raw || !platform::is_valid_utf8(*raw)) return std::string(kOtherComputer);
  return sanitize_computer_name(*raw).value_or(std::string(kOtherComputer));
}

std::string computer_name_value() {
  // The host name is asked for once; a later change shows after a restart.
  static const std::string label = computer_label(platform::host_name());
  return label;
}

}  // namespace tavlen::desktop
