#include "shell/opener_paths.h"

#include <sys/stat.h>

#include "base/ascii.h"
#include "platform/paths.h"
#include "vaults/scope_grants.h"

namespace tavlen::shell {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> opener_path(std::string_view path, OpenerUse use) {
  const fs::path asked(path);
  if (auto absolute = platform::require_absolute(path); !absolute) return std::unexpected(std::move(absolute.error()));
  for (const auto& part : asked) {
    if (part == "..") return std::unexpected(std::string("the path may not hold \"..\""));
  }
  auto resolved = platform::canonical_path(asked);
  if (!resolved) return std::unexpected(resolved.error());
  if (!vaults::scopes_allow(*resolved)) {
    return std::unexpected(std::string("the path is not inside an open channel"));
  }
  if (use == OpenerUse::open) {
    struct stat info{};
    if (::stat(resolved->c_str(), &info) != 0) return std::unexpected(std::string("the path cannot be read"));
    if (S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
      return std::unexpected(std::string("an executable file is not opened"));
    }
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      return std::unexpected(std::string("only files and folders are opened"));
    }
    if (base::ascii_lower(resolved->extension().string()) == ".desktop") {
      return std::unexpected(std::string("a .desktop launcher is not opened"));
    }
  }
  return *resolved;
}

}  // namespace tavlen::shell
