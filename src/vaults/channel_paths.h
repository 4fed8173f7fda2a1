// Paths inside a channel: the only way a relative path from the page becomes a path on disk
// (`resolve_in_channel`) or an open folder and a name in it (`open_channel_entry`), the way back
// (`path_in_channel`), and two small folder probes.
//
// A relative path from the page is split at both "/" and "\". It may not start with a separator,
// hold a ".." segment, or hold a name below the root that ends in a space or a dot or holds a colon
// (names Windows computers sharing the channel would read as another name). Links inside the
// channel are never followed; the channel root itself is used as given and may be reached through a
// link. The entry named need not exist. Commands that change or read an entry reach it through
// `open_channel_entry`, by descriptor, so a folder swapped for a link after the checks cannot lead
// them outside the channel.
//
// Stateless; takes no lock; safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/beneath.h"
#include "platform/file_handle.h"

namespace tavlen::vaults {

// The refusals, exactly as the page receives them.
inline constexpr std::string_view kAbsolutePathRefused = "absolute paths are not allowed";
inline constexpr std::string_view kTraversalRefused = "path traversal ('..') is not allowed";
inline constexpr std::string_view kEscapeRefused = "resolved path escapes the channel";
inline constexpr std::string_view kAliasNameRefused =
    "a name Windows would read as another name is not allowed";
inline constexpr std::string_view kLinkRefused =
    "a linked folder or file inside the channel is not followed";
inline constexpr std::string_view kNulNameRefused = "a name with a NUL character is not allowed";
inline constexpr std::string_view kOutsideChannel = "path is outside the channel";
inline constexpr std::string_view kUnaddressableName =
    "a name in the path is not valid text or holds a backslash";

// `root` joined with the names of `rel`, normalized lexically, after the checks above and a walk
// over the existing entries below the root (one lstat per existing component) that refuses a link.
// A read failing as missing or not-a-folder ends the walk successfully; any other read failure is
// answered as the system's error text. A NUL character anywhere in `rel` is refused, because the
// file system would silently cut the name there.
std::expected<std::filesystem::path, std::string> resolve_in_channel(
    const std::filesystem::path& root, std::string_view rel);

// The checks of `resolve_in_channel` that need no disk, and the path they give; links are not
// looked for.
std::expected<std::filesystem::path, std::string> check_channel_path(const std::filesystem::path& root,
                                                                     std::string_view rel);

// An entry of a channel reached by descriptor: the folder that holds it, opened from the root
// without following a link on the way, and the entry's name in that folder.
struct ChannelEntry {
  platform::FileHandle folder;   // open for reading; the root itself for the root
  std::string name;              // "." for the root itself
  std::filesystem::path path;    // resolve_in_channel's answer, for messages
  platform::EntryStatus status;  // what was at the name when it was opened (Folder for the root)
};

struct ChannelEntryError {
  enum class Kind {
    refused,  // a refusal above; `text` is its text (kLinkRefused for a link on the way)
    no_root,  // the root could not be opened as a folder
    missing,  // a folder on the way is not there, or is not a folder
    failed,   // anything else, making a missing folder included
  };
  Kind kind = Kind::failed;
  std::string text;             // the refusal, or the system's text "... (os error N)"
  std::filesystem::path path;   // the checked path; empty when the path itself was refused
};

struct ChannelEntryOptions {
  bool make_folders = false;  // make each missing folder on the way to the entry
  bool refuse_link = true;    // refuse a link at the entry itself too; otherwise its status says Link
};

// The checks of `resolve_in_channel`, then the root opened (a link at the root followed) and the
// folders down to the entry's folder opened below it by descriptor, never through a link.
std::expected<ChannelEntry, ChannelEntryError> open_channel_entry(const std::filesystem::path& root,
                                                                  std::string_view rel,
                                                                  ChannelEntryOptions options = {});

// The names of `path` below `root` joined by "/" (both normalized lexically first); "" for the root.
// Fails with kOutsideChannel when `path` does not lie under `root` (whole components), and with
// kUnaddressableName when a name below the root is not valid UTF-8 or holds "\", since the page
// could not name that entry again.
std::expected<std::string, std::string> path_in_channel(const std::filesystem::path& path,
                                                        const std::filesystem::path& root);

// The path rebuilt from its components with "/" only: "." dropped, ".." removing the last name
// added (never the root), no repeated or trailing separator. No disk access; case and links kept.
std::filesystem::path normalize_lexically(const std::filesystem::path& path);

// Equal as paths: component by component once both are normalized lexically, so repeated
// separators and "." do not count. No disk access.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

// With `enabled`, refuses (kAliasNameRefused) a "/"- or "\"-separated name of `rel` that is valid
// UTF-8, not empty, and ends in a space or a dot or holds a colon. Device names, short names and
// characters such as "?" pass. "." and ".." segments are not names and are not tested.
std::expected<void, std::string> refuse_alias_names(std::string_view rel, bool enabled);

// True when the folder holds a `.context` folder (links followed), or directly holds a file (not a
// link) named *.md, *.mdx or *.markdown (ASCII case ignored, a leading dot is not an extension).
// An unreadable folder answers false.
bool is_vault_folder(const std::filesystem::path& folder);

struct FolderSize {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Counts the files below `folder` and sums their sizes. The folder itself may be a link; links
// below it are neither counted nor entered. Unreadable entries are skipped; a missing folder
// gives {0, 0}. Walks with an explicit stack. With `below` ("/" between names), counts the folder
// `below` inside `folder` instead, reached by descriptor without following a link.
FolderSize folder_size_walk(const std::filesystem::path& folder, std::string_view below = "");

}  // namespace tavlen::vaults
