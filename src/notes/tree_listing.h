// The channel's file tree for the page: the whole tree at once (`list_vault_tree`), one folder
// level (`list_folder_children`), and why a file cannot be opened as a note (`note_held_state`).
// Links are never followed: one folder level shows a link as an entry of its own (`isLink`), so a
// person can remove it; the whole tree leaves links out. Pipes, sockets and devices are never
// listed or opened; ignored folders are left out, files of kind "file" other than pictures are left
// out, text-type files that are not text are left out (and named in the root's `held`). Folders are listed and
// files examined by descriptor from the channel's root, so a folder swapped for a link meanwhile is
// never listed or read. Never fails past the path check; takes no lock (the text test's cache has
// its own).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notes/file_types.h"
#include "records/file_records.h"

namespace tavlen::notes {

enum class NoteFileClass { NotListed, Listed, Unknown, NotText, TooLarge };

inline constexpr std::uint64_t kListedTextLimit = 10'485'760;

// The class of the entry `name` of the open folder `folder` (platform/beneath.h), examined and
// read without following a link; `file` is its path, the text test's cache key.
NoteFileClass classify_note_file(const FileTypeList& types, std::string_view relative, int folder,
                                 std::string_view name, const std::filesystem::path& file);

// None when the file opens as a note, or the path holds no regular file; else "unknown",
// "notText" or "tooLarge".
std::expected<std::optional<std::string>, std::string> note_held_state(
    const std::filesystem::path& root, std::string_view relative);

// One folder level, classified by `types` when given, else by the channel's registered list.
std::vector<records::FileTreeNode> list_folder_children(const std::filesystem::path& root,
                                                        std::string_view relative,
                                                        const FileTypeList* types = nullptr);

records::FileTreeNode list_vault_tree(const std::filesystem::path& root);

}  // namespace tavlen::notes
