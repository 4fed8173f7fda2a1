/*
 * Sorts folder names into ignored and kept by a leading dot or an exact match in a short fixed
 * list, without touching the disk.
 */
#include "vaults/ignored_folder_names.h"

#include <array>

namespace tavlen::vaults {

bool is_ignored_dir_name(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '.') return true;
  static constexpr std::array<std::string_view, 7> kToolFolders = {
      "node_modules", "dist", "build", "target", "vendor", "__pycache__", "venv"};
  for (std::string_view tool : kToolFolders) {
    if (name == tool) return true;
  }
  return false;
}

}  // namespace tavlen::vaults
