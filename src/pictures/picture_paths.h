// What every picture operation shares: the rule that a channel-relative path names a picture (the
// channel's file-type list types it as a binary file), the digest of a file, the read of one picture,
// the names of the hidden files a picture write leaves while it runs, and the test that tells the
// leftover sweep which of those may go. Nothing here writes to disk. Stateless; takes no lock (the
// file-type registry takes its own, notes/file_types.h); safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "notes/file_types.h"
#include "vaults/index_connection.h"

namespace tavlen::pictures {

inline constexpr std::string_view kNotAPicturePath = "not a picture path";
inline constexpr std::uint64_t kReadLimit = 20'971'520;    // the most `read_picture` hands out
inline constexpr std::uint64_t kWriteLimit = 26'214'400;   // the most a write takes; the census limit

// True when `rel` ("/"-separated, no leading "/") names a picture under `list`: no empty, ".", ".."
// or ignored segment (dot names included), no "\", a last name not starting "~$", and an entry of
// kind file from `classify_file_type`. Pure.
bool is_picture_path(const notes::FileTypeList& list, std::string_view rel);

// kNotAPicturePath unless `rel` is a picture path under the list of the channel `root`.
std::expected<void, std::string> check_picture_path(const std::filesystem::path& root, std::string_view rel);

// SHA-256 (64 lower-case hex) of the whole file, links followed; none when it cannot be read.
std::optional<std::string> file_sha256(const std::filesystem::path& path);

// The picture's bytes, reached and read by descriptor (vaults::open_channel_entry), so no link
// inside the channel is followed even when one is swapped in meanwhile. Refusals in order:
// kNotAPicturePath; the path texts (a link on the way included); the system's text when the entry
// cannot be examined or is missing; "not a picture file in the channel" (a folder, a link or
// anything but a regular file); "picture larger than the 20 MB the server takes"; the system's
// text of the read.
std::expected<std::string, std::string> read_picture(const std::filesystem::path& root, std::string_view rel);

// The hidden names of one write of the picture named `name`: ".{name}.{8 hex}.picture-tmp" (the new
// content) and ".{name}.{8 hex}.picture-held" (a second name of the old content during a replace).
// Each write draws its own 8 hex digits, so two writes never share a hidden file.
struct WriteNames {
  std::string temporary;
  std::string held;
};
WriteNames picture_write_names(std::string_view name);

// True when the file `name` in `folder` is a leftover of a picture write that may be removed: a
// temporary name whose picture name is a picture path under `list` always; a held name only when the
// picture beside it is a plain file with the same size and digest. Never fails.
bool picture_leftover_state(const notes::FileTypeList& list, const std::filesystem::path& folder,
                            std::string_view name);

// The channel parts' sweep at open: the notes' sweep of the atomic writer's temporary files, with
// the picture leftovers above removed by the same age rule.
vaults::SweepOutcome sweep_channel_leftovers(const std::filesystem::path& folder);

}  // namespace tavlen::pictures
