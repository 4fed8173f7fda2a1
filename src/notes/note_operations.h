// Creating, renaming and deleting notes and folders inside a channel, with the name rules they
// share. Each takes the channel root and the page's relative texts as they arrived, resolves them
// with `resolve_in_channel` itself, and refuses (before touching the disk) the channel's own folder
// and entries inside folders the app leaves alone (note_file_writer.h). Renames never replace.
// No function takes a lock; the index step after a change is the caller's.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavlen::notes {

// "A name cannot contain invisible or control characters." for a character of the Unicode
// categories Cc, Cf, Zl, Zp or Co (checked with ICU, so any invalid UTF-8 is refused too).
std::expected<void, std::string> check_no_invisible_chars(std::string_view text);

// The parent with "/" stripped from both ends, then "/" and the name (the name alone in the root).
std::string join_child_path(std::string_view parent, std::string_view name);

// An empty note named `name` (trimmed, ".md" added unless it ends so in any case) inside `parent`;
// answers its relative path.
std::expected<std::string, std::string> create_note_file(const std::filesystem::path& root,
                                                         std::string_view parent,
                                                         std::string_view name);

// A folder (and its missing ancestors; "/" in `name` nests) inside `parent`; answers its path.
std::expected<std::string, std::string> create_child_folder(const std::filesystem::path& root,
                                                            std::string_view parent,
                                                            std::string_view name);

// True when it created the folder, false when a folder was there already.
std::expected<bool, std::string> ensure_folder_path(const std::filesystem::path& root,
                                                    std::string_view path);

// Moves a file or folder, creating the destination's parents (not for a folder moved into itself,
// refused); answers `to` without leading "/".
std::expected<std::string, std::string> rename_in_channel(const std::filesystem::path& root,
                                                          std::string_view from,
                                                          std::string_view to);

// Deletes one file outright; nothing there is success; a folder is refused.
std::expected<void, std::string> delete_file_in_channel(const std::filesystem::path& root,
                                                        std::string_view path);

// Deletes a file, or a folder with everything in it, or a link at `path` itself (links removed,
// never followed; a link on the way to `path` is refused).
std::expected<void, std::string> delete_path_in_channel(const std::filesystem::path& root,
                                                        std::string_view path);

// Removes the folder when nothing but the junk files (desktop.ini, .DS_Store, Thumbs.db) is in it,
// deleting those first; true when the folder was removed.
std::expected<bool, std::string> remove_folder_if_empty(const std::filesystem::path& root,
                                                        std::string_view path);

}  // namespace tavlen::notes
