// The `folder_note_hashes` command: what in a folder would sync under a file-type list, every
// folder the walk enters and every note and picture with the SHA-256 of its bytes. Reads only; the
// file-type registry's read lock is taken and released before the walk, which takes no lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/call.h"
#include "notes/file_types.h"

namespace tavlen::bring_in {

struct FolderHashEntry {
  std::string path;  // relative, "/" between names
  std::string kind;  // "folder", "note" or "picture"
  std::string sha256;  // "" for a folder
  std::uint64_t bytes = 0;
  friend bool operator==(const FolderHashEntry&, const FolderHashEntry&) = default;
};

// The bounded walk (the bring-in check's entry limit): links, `.context` and ignored folders are
// neither listed nor entered. Rows sorted by path bytes. Fails with the "too large" text, or with
// "{path} cannot be read." for a note or picture that cannot be read.
std::expected<std::vector<FolderHashEntry>, std::string> collect_note_hashes(const std::filesystem::path& folder,
                                                                             std::uint64_t entry_limit,
                                                                             const notes::FileTypeList& types);

// The rows as a JSON array.
std::string write_folder_hashes(const std::vector<FolderHashEntry>& rows);

// folder_note_hashes {path, list?} -> [FolderHashEntry].
void folder_note_hashes_command(core::Call call, core::Managed& app);

}  // namespace tavlen::bring_in
