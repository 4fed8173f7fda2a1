/*
 * Decides which channel-relative paths count as pictures, reads one picture within the size limit,
 * and names and recognises the hidden files of a picture write. is_picture_path is the shared
 * rule: read_picture applies it before opening the entry, and the sweep applies it to the picture
 * name recovered from a hidden file. picture_write_names and leftover_stem are two halves of one
 * format and have to change together, or the sweep no longer finds what writes leave behind.
 */
#include "pictures/picture_paths.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/sha256.h"
#include "base/whole_file.h"
#include "notes/trash.h"
#include "platform/os_error.h"
#include "platform/random.h"
#include "vaults/channel_paths.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::pictures {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempSuffix = ".picture-tmp";
constexpr std::string_view kHeldSuffix = ".picture-held";
constexpr std::size_t kHexDigits = 8;
constexpr std::string_view kNotAPictureFile = "not a picture file in the channel";
constexpr std::string_view kPictureTooLarge = "picture larger than the 20 MB the server takes";

bool is_lower_hex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The picture name inside ".{name}.{8 hex}{suffix}", or none when `name` is not of that form.
std::optional<std::string_view> leftover_stem(std::string_view name, std::string_view suffix) {
  // The shortest match is a dot, one name character, a dot, the digits and the suffix, 23
  // characters for kTempSuffix. This keeps the subtractions below from wrapping.
  if (name.size() < 1 + 1 + 1 + kHexDigits + suffix.size() || name.front() != '.' || !name.ends_with(suffix))
    return std::nullopt;
  std::string_view inner = name.substr(1, name.size() - 1 - suffix.size());
  // For `.a.png.0f3c9a21.picture-tmp`, `inner` is `a.png.0f3c9a21`, `hex` is `0f3c9a21` and `stem`
  // is `a.png.`, which loses its last dot below.
  std::string_view hex = inner.substr(inner.size() - kHexDigits);
  std::string_view stem = inner.substr(0, inner.size() - kHexDigits);
  if (!is_lower_hex(hex) || !stem.ends_with('.')) return std::nullopt;
  stem.remove_suffix(1);
  if (stem.empty() || stem.find('/') != std::string_view::npos) return std::nullopt;
  return stem;
}

}  // namespace

bool is_picture_path(const notes::FileTypeList& list, std::string_view rel) {
  if (rel.empty() || rel.front() == '/' || rel.find('\\') != std::string_view::npos) return false;
  std::string_view last;
  for (std::size_t start = 0;;) {
    std::size_t slash = rel.find('/', start);
    std::string_view segment = rel.substr(start, slash == std::string_view::npos ? rel.npos : slash - start);
    // Testing for an empty segment also refuses `a//b.png` and a trailing slash, since `a/` ends
    // in an empty last segment.
    if (segment.empty() || segment == "." || segment == ".." || vaults::is_ignored_dir_name(segment)) return false;
    last = segment;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (last.size() > 1 && last.starts_with("~$")) return false;
  const records::Entry* entry = notes::classify_file_type(list.entries, rel);
  return entry != nullptr && entry->kind == records::EntryKind::file;
}

std::expected<void, std::string> check_picture_path(const fs::path& root, std::string_view rel) {
  if (!is_picture_path(*notes::file_types_for_folder(root), rel)) return std::unexpected(std::string(kNotAPicturePath));
  return {};
}

std::optional<std::string> file_sha256(const fs::path& path) {
  auto bytes = base::read_whole_file(path);
  if (!bytes) return std::nullopt;
  return base::sha256_hex(*bytes);
}

std::expected<std::string, std::string> read_picture(const fs::path& root, std::string_view rel) {
  if (auto checked = check_picture_path(root, rel); !checked) return std::unexpected(std::move(checked.error()));
  // Reached and read by descriptor from the root: a folder swapped for a link after the checks
  // cannot lead the read outside the channel.
  auto entry = vaults::open_channel_entry(root, rel);
  if (!entry) return std::unexpected(std::move(entry.error().text));
  using platform::EntryKind;
  if (entry->status.kind == EntryKind::Missing)
    return std::unexpected(platform::os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
  if (entry->status.kind != EntryKind::File) return std::unexpected(std::string(kNotAPictureFile));
  if (entry->status.size > kReadLimit) return std::unexpected(std::string(kPictureTooLarge));
  // Asking for one byte more than the limit exposes a file that grew after the status check:
  // 20,971,521 bytes come back and are refused below, instead of a cut picture passing as whole.
  auto bytes = base::read_whole_file_at(entry->folder.fd(), entry->name, kReadLimit + 1);
  if (!bytes) {
    // ELOOP is what a no-follow open reports for a link; an error with no system number gets the
    // same text.
    if (bytes.error().error_number == ELOOP || bytes.error().error_number == 0)
      return std::unexpected(std::string(kNotAPictureFile));
    return std::unexpected(std::move(bytes.error().text));
  }
  if (bytes->size() > kReadLimit) return std::unexpected(std::string(kPictureTooLarge));
  return std::move(*bytes);
}

WriteNames picture_write_names(std::string_view name) {
  std::array<std::uint8_t, kHexDigits / 2> bytes{};
  if (!platform::fill_random_bytes(bytes)) {
    // Without the random source a counter still keeps this process's writes apart.
    static std::atomic<std::uint32_t> counter{0};
    std::uint32_t n = counter.fetch_add(1);
    // The lowest byte goes first, so a counter of 258 gives the digits `02010000`.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(n), n >>= 8;
  }
  char hex[kHexDigits + 1];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
  std::string base = "." + std::string(name) + "." + hex;
  return {base + std::string(kTempSuffix), base + std::string(kHeldSuffix)};
}

bool picture_leftover_state(const notes::FileTypeList& list, const fs::path& folder, std::string_view name) {
  if (auto stem = leftover_stem(name, kTempSuffix)) return is_picture_path(list, *stem);
  auto stem = leftover_stem(name, kHeldSuffix);
  if (!stem || !is_picture_path(list, *stem)) return false;
  const fs::path held = folder / std::string(name);
  const fs::path picture = folder / std::string(*stem);
  std::error_code ec1, ec2;
  // symlink_status does not follow links, so a link on either side keeps the held file. So does a
  // missing picture, when the held file may be the only copy of the old content.
  fs::file_status held_status = fs::symlink_status(held, ec1);
  fs::file_status picture_status = fs::symlink_status(picture, ec2);
  if (ec1 || ec2 || held_status.type() != fs::file_type::regular || picture_status.type() != fs::file_type::regular)
    return false;
  // Comparing sizes first spares reading and hashing files that differ. A failed file_size returns
  // the same value on both sides, so the error codes must be tested too.
  if (fs::file_size(held, ec1) != fs::file_size(picture, ec2) || ec1 || ec2) return false;
  auto held_sha = file_sha256(held);
  auto picture_sha = file_sha256(picture);
  // Two unreadable files both give no digest and must not count as equal.
  return held_sha && picture_sha && *held_sha == *picture_sha;
}

vaults::SweepOutcome sweep_channel_leftovers(const fs::path& folder) {
  auto list = notes::file_types_for_folder(folder);
  // The capture keeps one list alive for the whole sweep; `in` is the folder holding the file,
  // where its picture is looked for.
  return notes::sweep_leftover_temp_files(folder, [list](const fs::path& in, std::string_view name) {
    return picture_leftover_state(*list, in, name);
  });
}

}  // namespace tavlen::pictures
