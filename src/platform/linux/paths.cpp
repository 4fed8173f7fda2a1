/*
 * Makes paths absolute in two ways. canonical_path asks the file system, so the path must exist
 * and symlinks are resolved; absolute_lexical works on the text alone, apart from reading the
 * current folder for a relative path.
 */
#include "platform/paths.h"

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/os_error.h"
#include "platform/utf8.h"

namespace tavlen::platform {

std::expected<std::filesystem::path, std::string> canonical_path(const std::filesystem::path& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence `free` as the deleter.
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  if (!resolved) return std::unexpected(last_os_error_text());
  return std::filesystem::path(resolved.get());
}

std::expected<void, std::string> require_absolute(std::string_view path) {
  if (path.empty() || !std::filesystem::path(path).is_absolute()) return std::unexpected(std::string(kPathMustBeAbsolute));
  return {};
}

std::expected<std::filesystem::path, std::string> absolute_lexical(const std::filesystem::path& path) {
  std::filesystem::path full = path;
  if (!path.is_absolute()) {
    std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    if (!cwd) return std::unexpected(last_os_error_text());
    full = std::filesystem::path(cwd.get()) / path;
  }
  std::vector<std::string> names;
  for (const auto& part : full.relative_path()) {
    const std::string& name = part.native();
    // A trailing slash yields an empty last part, so "/a/b/" becomes "/a/b".
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // At the root there is nothing to remove, so "/a/../../b" gives "/b". If "a" is a symlink,
      // the file system itself may resolve ".." elsewhere.
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  std::filesystem::path out = full.root_path();
  for (const auto& name : names) out /= name;
  return out;
}

std::string path_text_lossy(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace tavlen::platform
