// The built-in file-type list and the lookup of a path's type, until the file-type registry lands
// with its own issue: every folder gets the built-in list. Pure; thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "records/file_records.h"

namespace tavlen::notes {

struct FileTypeList {
  std::vector<records::Entry> entries;
};

// Notes (md, markdown, mdx, txt, html, htm, canvas: text), pictures (png, jpg, jpeg, gif, webp,
// svg, avif, pdf: file), obsidian (json, yaml, yml, base: text). Made once.
const FileTypeList& default_file_types();

// The list that applies to a channel folder. Stand-in: always the built-in list.
std::shared_ptr<const FileTypeList> file_types_for_folder(const std::filesystem::path& folder);

// The entry giving a channel-relative ("/"-separated) path its type, or null: no type for an empty
// path, a leading "/", a backslash, an empty/"."/".." segment, an ignored folder name above the
// file, a never-allowed extension, or a dot-named file that no name entry matches.
const records::Entry* classify_file_type(const std::vector<records::Entry>& entries,
                                         std::string_view relative);

}  // namespace tavlen::notes
