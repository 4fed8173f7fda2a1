// Absolute paths in their two forms, and paths as text. Thread-safe; takes no lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavlen::platform {

// The operating system's full form: absolute, every link resolved, "." and ".." gone. The entry
// must exist. Failures: the system error text.
std::expected<std::filesystem::path, std::string> canonical_path(const std::filesystem::path& path);

// Absolute without touching the disk: a relative path is joined to the working folder, then "."
// segments, repeated and trailing separators are dropped and ".." removes the segment before it
// (never the root). Links are not resolved. Fails only when the working folder is unknown.
std::expected<std::filesystem::path, std::string> absolute_lexical(const std::filesystem::path& path);

// The refusal of a full path from the page that is empty or relative: such a path is never read
// against the program's working folder.
inline constexpr std::string_view kPathMustBeAbsolute = "the path must be absolute";

// Nothing for an absolute path; kPathMustBeAbsolute for an empty or relative one. No disk access.
std::expected<void, std::string> require_absolute(std::string_view path);

// The path's bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string path_text_lossy(const std::filesystem::path& path);

}  // namespace tavlen::platform
