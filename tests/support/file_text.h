// A file's bytes as one string, a file made of one, and the entries of a folder: how tests set up
// and check what is on disk.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavlen::testing {

// Every byte of `path`; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// Writes `text` as the whole of `path`, making its parent folders first.
void write_text(const std::filesystem::path& path, const std::string& text);

// Every file and folder below `folder` (links not followed), as sorted relative paths.
std::vector<std::string> entries_below(const std::filesystem::path& folder);

}  // namespace tavlen::testing
