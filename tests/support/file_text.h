// A file's bytes as one string, a file made of one, the entries of a folder and a file of the
// checkout: how tests set up and check what is on disk.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavlen::testing {

// Every byte of `path`; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// Writes `text` as the whole of `path`, making its parent folders first.
void write_text(const std::filesystem::path& path, const std::string& text);

// The file `relative` of the checkout, found at run time (never compiled in, so that a build of
// another checkout reuses the compiled objects): the folder TAVLEN_SOURCE_DIR names, which ctest
// sets, or else the folder above the one that holds the test program (build trees sit in the
// checkout's top folder).
std::filesystem::path source_file(const std::filesystem::path& relative);

// Every file and folder below `folder` (links not followed), as sorted relative paths.
std::vector<std::string> entries_below(const std::filesystem::path& folder);

}  // namespace tavlen::testing
