/*
 * Tests paths against folder lists, resolving the listed side on each call, and matches a drive's
 * system folders by text alone. The list tests do not resolve the path they are given, so callers
 * should pass it canonical, or a spelling through a link will not match.
 */
#include "workspaces/folder_lists.h"

#include <string>

#include "platform/paths.h"
#include "workspaces/workspace_folder_records.h"

namespace tavlen::workspaces {

namespace {

std::filesystem::path canonical_or_listed(const std::filesystem::path& folder) {
  auto canonical = platform::canonical_path(folder);
  // A listed folder that cannot be resolved still takes part, compared as written.
  return canonical ? *canonical : folder;
}

}  // namespace

bool is_one_of_folders(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& path) {
  for (const auto& folder : folders) {
    if (same_path(path, canonical_or_listed(folder))) return true;
  }
  return false;
}

bool is_inside_any_folder(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& path) {
  for (const auto& folder : folders) {
    if (path_lies_in(path, canonical_or_listed(folder))) return true;
  }
  return false;
}

bool is_same_folder(const std::filesystem::path& canonical_folder, const std::filesystem::path& path) {
  auto canonical = platform::canonical_path(path);
  return canonical && same_path(*canonical, canonical_folder);
}

bool in_windows_system_folder(std::string_view folder_text) {
  if (folder_text.size() < 2 || folder_text[1] != ':') return false;
  for (std::string_view name : {"windows", "program files", "program files (x86)", "programdata"}) {
    std::string candidate = std::string(folder_text.substr(0, 2)) + "/" + std::string(name);
    // The added slash keeps the match to whole components: "c:/windows/temp" matches,
    // "c:/windows.old" does not.
    if (folder_text == candidate || folder_text.starts_with(candidate + "/")) return true;
  }
  return false;
}

}  // namespace tavlen::workspaces
