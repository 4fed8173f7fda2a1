// Template files: the rules a template file's relative path must meet, the place inside a channel
// it resolves to, and the writing of one file or a whole set that never replaces anything already
// on disk. A set is written all or nothing: what a failed write made is removed again through its
// `TemplateUndo`.
//
// Writes go through descriptors opened from the channel's folder without following a link, so a
// folder swapped for a link meanwhile cannot lead a write outside the channel. A file reaches its
// target by a no-replace rename of a temporary file beside it ("." + 32 hex digits + ".tmp", the
// atomic writer's shape, so the trash's leftover sweep knows it); nothing is flushed.
//
// No function takes a lock; the index step after a set is the command's.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/file_records.h"

namespace tavlen::notes {

inline constexpr std::size_t kTemplateFileMaxBytes = 262'144;
inline constexpr std::size_t kTemplateSetMaxBytes = 2'097'152;
inline constexpr std::size_t kTemplateSetMaxFiles = 500;

// Nothing when the path is acceptable, else the first refusal: "empty path", "path too long",
// "control character in path", "backslash in path", "colon in path", "a character Windows refuses
// in a name", "absolute path", "path too deep", "empty segment", "dot segment", "hidden segment",
// "segment ends with a dot or a space", "reserved name", "only app.json, templates.json,
// daily-notes.json directly under .obsidian/", "not a markdown note".
std::optional<std::string_view> validate_template_path(std::string_view path);

// What one write created, in creation order, so that it can be undone: temporary and target
// files, and the folders it made (folders that were there already are never recorded). Entries
// are removed by descriptor from `root`, never through a link.
struct TemplateUndo {
  std::filesystem::path root;
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> folders;
};

// A failure of a template write; `exists` for "something is already there" at the target.
struct TemplateWriteError {
  std::string text;
  bool exists = false;
};

// The absolute target of `path` inside the channel folder `root`, or the one-line refusal ("the
// template may not write {path}: ..." and the others of the path and folder checks).
std::expected<std::filesystem::path, std::string> template_target(const std::filesystem::path& root,
                                                                  std::string_view path);

// The canonical form of a channel folder named by its path: "that channel's folder is not on this
// computer", or "that folder is not a channel" when it holds no real `.context` folder.
std::expected<std::filesystem::path, std::string> template_channel_folder(
    const std::filesystem::path& folder);

// Makes each missing folder of `path` (all segments but the last) below `undo.root`, recording
// each one made. "{name} is a file, not a folder" where a file is in the way.
std::expected<void, TemplateWriteError> create_template_folders(std::string_view path,
                                                                TemplateUndo& undo);

// Writes `content` at `path` below `undo.root` without replacing anything: `exists` when
// something is there.
std::expected<void, TemplateWriteError> write_template_file(std::string_view path,
                                                            std::string_view content,
                                                            TemplateUndo& undo);

// Removes the recorded files (newest first), then the recorded folders (newest first, only when
// empty); answers how many removals failed, entries already gone not counted. Empties both lists.
std::size_t undo_template_writes(TemplateUndo& undo);

// Writes one file into the channel folder named by `folder` (open or not): true when written,
// false when something was already at its target. Does not index.
std::expected<bool, std::string> add_template_to_folder(const std::filesystem::path& folder,
                                                        const records::TemplateFile& file);

// True when anything (file, folder or link) is at the file's target in the channel `folder`.
std::expected<bool, std::string> template_path_exists(const std::filesystem::path& folder,
                                                      std::string_view path);

// Checks the whole set (count, sizes, paths, twins by `fold_name_key`, a file also needed as a
// folder, nothing overwritten), then writes every file into the channel folder `root`; on a
// failure part-way removes what it wrote. Answers the written notes (".md" in any ASCII case) as
// absolute paths in the order of `files`.
std::expected<std::vector<std::filesystem::path>, std::string> write_template_set(
    const std::filesystem::path& root, const std::vector<records::TemplateFile>& files);

}  // namespace tavlen::notes
