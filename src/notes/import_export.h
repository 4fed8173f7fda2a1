// Import and export: copies of files and folders from anywhere on the computer into a folder of a
// channel, under names that are free there (plain-text notes renamed to ".md"), and copies of a
// note, a folder or the whole channel out to a place the user chose.
//
// An import never replaces anything: each file is streamed into a temporary file beside its
// target and moved with a no-replace rename, taking the next free name when one appears
// meanwhile; a folder is claimed by making it. An export replaces files of the same name at the
// destination (through the atomic writer's replacing rename) and merges into folders there. Both
// walks keep an explicit stack and never follow a link below the folder they copy; ignored names
// (vaults/ignored_folder_names.h) and links are passed over, and so are devices and pipes, which
// are never read. A copy never goes into itself: an import of a folder that is or holds the
// destination is skipped, an export into what it copies refused.
//
// Inside the channel everything is reached by descriptor from its folder, never through a link.
// No function takes a lock; the index step after an import is the command's.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavlen::notes {

struct ImportSummary {
  std::vector<std::string> imported;  // channel-relative paths of the top-level copies, in source order
  std::uint64_t files = 0;            // files written into the channel, at any depth
  std::uint64_t skipped = 0;          // sources, and entries inside copied folders, passed over
};

inline constexpr std::string_view kCopyIntoItselfRefused =
    "The copy can't go inside what it copies. Choose a place outside it.";

// A name ending in ".md", ".txt" or ".markdown" (the extension in any case; a leading dot is no
// extension) gets ".md" in place of its extension; every other name stays.
std::string import_file_name(std::string_view name);

// Copies the file `source` (links followed) into the channel folder `dest` ("/" between names, ""
// for the channel's folder) as `name` or the first free "{stem} {n}{ext}"; answers the copy's
// channel-relative path and counts it in `summary.files`.
std::expected<std::string, std::string> import_file(const std::filesystem::path& root, std::string_view dest,
                                                    const std::filesystem::path& source, std::string_view name,
                                                    ImportSummary& summary);

// Imports each source in order into `dest`; a source that cannot be copied counts once in
// `skipped`. Refuses only a `dest` inside a folder the app leaves alone ("{dest} is inside a
// folder the app leaves alone, so it was not changed.").
std::expected<ImportSummary, std::string> import_paths_into(const std::filesystem::path& root,
                                                            std::string_view dest,
                                                            const std::vector<std::string>& sources);

// Appends `path` when it is a file whose extension is exactly "md", or every such file below it
// when it is a folder (links below it not followed). Never fails.
void collect_markdown_notes(const std::filesystem::path& path, std::vector<std::filesystem::path>& list);

// Copies `rel` of the channel (the whole channel when empty) out: a file to `dest` itself, a
// folder into `dest` / its name ("export" when the name is not valid text). Failures: "source path
// does not exist", a path refusal, kCopyIntoItselfRefused, or the system's text of the first
// failed step (what was copied before stays).
std::expected<void, std::string> export_from_channel(const std::filesystem::path& root, std::string_view rel,
                                                     const std::filesystem::path& dest);

}  // namespace tavlen::notes
