/*
 * Decides whether a text may name a channel's folder and whether a whole path may be one,
 * answering the first refusal as a finished sentence. The path check cuts the path down to its
 * last real component and passes that to the name check, so both refuse a name in the same words.
 * The name check ends with the reserved Windows names, and the order of its tests settles which
 * sentence a doubly bad name gets.
 */
#include "workspaces/channel_folder_names.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

#include "base/ascii.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace tavlen::workspaces {

namespace {

// The code points of valid UTF-8 text (invalid sequences become U+FFFD).
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    // U8_NEXT moves i past at least one byte, even on a broken sequence, where it sets c negative;
    // that is what ends the loop.
    U8_NEXT(s, i, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

bool is_forbidden(char32_t c) {
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\':
    case U'|': case U'\u061C': case U'\u200E': case U'\u200F':
      return true;
    default: break;
  }
  // Control characters, then the bidirectional embeddings, overrides and isolates, which can make
  // a name display in another order than it is stored.
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::optional<std::string> check_channel_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return "A channel's folder needs a name.";
  // Counts bytes, not characters: 100 characters of three bytes each make 300 and are refused.
  if (name.size() > 255) return "A folder's name can't be longer than 255 bytes.";
  for (char32_t c : code_points(name)) {
    if (is_forbidden(c)) return "A folder's name can't hold that character.";
  }
  if (name.front() == '.' || name.front() == ' ' || name.back() == ' ' || name.back() == '.') {
    return "A folder's name can't start with a dot, or end with a space or a dot.";
  }
  if (is_reserved_windows_name(name)) return "Windows keeps that name for itself.";
  return std::nullopt;
}

bool is_reserved_windows_name(std::string_view name) {
  // Without a dot, find gives npos and substr keeps the whole name. "NUL .txt" is cut to "NUL ",
  // trimmed, folded to nul and found reserved.
  auto points = code_points(name.substr(0, name.find('.')));
  while (!points.empty() && (u_isUWhiteSpace(static_cast<UChar32>(points.back())) ||
                             points.back() == U'\uFEFF')) {
    points.pop_back();
  }
  if (points.empty()) return false;
  std::u32string part;
  for (char32_t c : points) part.push_back(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
  for (std::u32string_view word : {U"con", U"prn", U"aux", U"nul", U"conin$", U"conout$"}) {
    if (part == word) return true;
  }
  // Counted in code points, so com¹ has four although it takes five bytes; com10 has five and is
  // not reserved.
  if (part.size() != 4) return false;
  const std::u32string_view stem = std::u32string_view(part).substr(0, 3);
  const char32_t last = part[3];
  return (stem == U"com" || stem == U"lpt") &&
         ((last >= U'0' && last <= U'9') || last == U'¹' || last == U'²' || last == U'³');
}

std::optional<std::string> check_channel_folder_path(const std::filesystem::path& path,
                                                     const std::optional<std::filesystem::path>& vaults_root) {
  bool plain = path.is_absolute();
  for (const auto& part : path) {
    if (part == "." || part == "..") plain = false;
  }
  if (!plain) return platform::path_text_lossy(path) + " is not a plain path for a channel's folder.";
  // A trailing separator leaves an empty last component: the folder's name is its last real name.
  std::filesystem::path trimmed = path;
  if (!trimmed.has_filename() && trimmed.has_relative_path()) trimmed = trimmed.parent_path();
  std::string name;
  // A bare root, or a last component that is not UTF-8, leaves the name empty, and the name check
  // then refuses it.
  if (trimmed.has_relative_path() && platform::is_valid_utf8(trimmed.filename().native())) {
    name = trimmed.filename().native();
  }
  if (auto refused = check_channel_folder_name(name)) return refused;
  if (vaults_root && trimmed.has_relative_path()) {
    std::string root = vaults_root->native();
    while (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.pop_back();
    if (trimmed.parent_path().native() == root && base::ascii_lower(name) == "current") {
      return "current is kept for the link in the workspaces folder.";
    }
  }
  return std::nullopt;
}

}  // namespace tavlen::workspaces
