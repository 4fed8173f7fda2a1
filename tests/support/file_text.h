// A file's bytes as one string, and a file made of one: how tests set up and check what is on disk.
#pragma once

#include <filesystem>
#include <string>

namespace tavlen::testing {

// Every byte of `path`; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// Writes `text` as the whole of `path`, making its parent folders first.
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace tavlen::testing
