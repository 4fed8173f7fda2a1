/*
 * Turns one run's inventory and markdown reads into lists of findings, one function per check. The
 * checks share no state and can run in any order; an empty result means nothing was found. All but
 * the collision check are single passes that keep their input's order.
 */
#include "health/file_checks.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "index/link_resolver.h"

namespace tavlen::health {

namespace {

CheckItem at_path(const std::string& path) { return CheckItem{path, std::nullopt, std::nullopt, std::nullopt}; }

}  // namespace

std::vector<CheckItem> check_empty_notes(const VaultInventory& inventory) {
  std::vector<CheckItem> out;
  for (const InventoryFile& note : inventory.notes) {
    if (note.size == 0) out.push_back(at_path(note.path));
  }
  return out;
}

std::vector<CheckItem> check_unreadable_notes(const std::vector<MarkdownRead>& reads) {
  std::vector<CheckItem> out;
  for (const MarkdownRead& read : reads) {
    if (read.problem) out.push_back(CheckItem{read.path, std::nullopt, read.problem, std::nullopt});
  }
  return out;
}

// Groups hold pointers to the inventory's own strings, so the inventory must not change during the
// call. Folders join the files, since a folder and a file can collide too.
std::vector<CheckItem> check_case_collisions(const VaultInventory& inventory) {
  std::unordered_map<std::string, std::vector<const std::string*>> groups;
  auto add = [&](const std::string& path) { groups[index::fold_link_key(path)].push_back(&path); };
  for (const auto* list : {&inventory.notes, &inventory.attachments, &inventory.other_files}) {
    for (const InventoryFile& file : *list) add(file.path);
  }
  for (const std::string& folder : inventory.folders) add(folder);

  std::vector<CheckItem> out;
  // The map has no fixed order, so groups come out in any order; only the paths within a group are
  // sorted.
  for (auto& [key, paths] : groups) {
    if (paths.size() < 2) continue;
    std::sort(paths.begin(), paths.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    for (const std::string* p : paths) {
      std::vector<const std::string*> others;
      for (const std::string* q : paths) {
        // Compares text, not pointers, so a path listed twice does not collide with itself. For
        // `A.md`, `a.MD` and `a.md`, the last one's detail reads "also `A.md` and 1 more".
        if (*q != *p) others.push_back(q);
      }
      if (others.empty()) continue;
      std::string detail = "also `" + *others.front() + "`";
      if (others.size() > 1) detail += " and " + std::to_string(others.size() - 1) + " more";
      out.push_back(CheckItem{*p, std::nullopt, std::move(detail), std::nullopt});
    }
  }
  return out;
}

std::vector<CheckItem> check_unindexed_markdown(const VaultInventory& inventory) {
  std::vector<CheckItem> out;
  for (const InventoryFile& file : inventory.other_files) {
    if (is_markdown_name(file.path)) out.push_back(CheckItem{file.path, std::nullopt, std::nullopt, file.size});
  }
  return out;
}

std::vector<CheckItem> check_oversized_notes(const VaultInventory& inventory) {
  std::vector<CheckItem> out;
  for (const InventoryFile& note : inventory.notes) {
    // A note of exactly 10,485,760 bytes passes. The division rounds down, so 12,000,000 bytes
    // shows as "11 MB".
    if (note.size <= kReadLimit) continue;
    out.push_back(CheckItem{note.path, std::nullopt, std::to_string(note.size / 1'048'576) + " MB", note.size});
  }
  return out;
}

}  // namespace tavlen::health
