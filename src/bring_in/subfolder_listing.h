// The `list_subfolders` command: what one folder holds at its first level, for choosing the folder
// to bring in: whether it has a `.obsidian` folder, how many markdown notes lie loose in it, and
// up to 200 of its subfolders (links and ignored names left out). Reads one level; changes
// nothing; takes no lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/call.h"

namespace tavlen::bring_in {

inline constexpr std::size_t kListedSubfolders = 200;

struct Subfolder {
  std::string name;
  std::string path;
};

struct SubfolderListing {
  std::string path;  // the canonical path, plain form
  bool obsidian = false;
  std::uint32_t loose_notes = 0;
  std::vector<Subfolder> folders;  // the first 200 the listing gives, then sorted by lower-cased name
  bool more = false;               // a further subfolder was met after 200
};

// Fails with "Couldn't read the folder: {system text}" when the folder cannot be made canonical or
// listed.
std::expected<SubfolderListing, std::string> list_subfolders(const std::filesystem::path& folder);

std::string write_subfolder_listing(const SubfolderListing& listing);

// list_subfolders {path} -> the listing.
void list_subfolders_command(core::Call call, core::Managed& app);

}  // namespace tavlen::bring_in
