/*
 * Answers embed targets by walking the channel's folder into a flat list of relative paths,
 * folding each path into a key and comparing the target's key with those. Entry i of the list, key
 * i and position i in either map mean the same file. The maps hold views into the index's own
 * keys, and the index points at the caller's list, so both must stay in place while lookups run.
 * Walk order carries through to the answers: it decides which of two paths with equal keys wins
 * and how ambiguous candidates are ordered.
 */
#include "pictures/embed_resolution.h"

#include <memory>

#include "base/unicode_text.h"
#include "index/link_resolver.h"
#include "platform/beneath.h"
#include "platform/utf8.h"
#include "platform/walk.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::pictures {
namespace {

namespace fs = std::filesystem;

// The result is a view into `key` and lives no longer than it: "maps/oslo.png" gives "oslo.png",
// and a key without a slash comes back whole.
std::string_view last_segment(std::string_view key) {
  std::size_t slash = key.rfind('/');
  return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

}  // namespace

std::string match_key(std::string_view text) { return index::fold_link_key(text); }

std::vector<std::string> list_channel_files(const fs::path& root) {
  // Depth first, a folder's contents right after it: each folder's entries are pushed in reverse.
  // An entry holds its folder open; the folder closes when its last entry is taken, so no more
  // folders are open at once than the tree is deep.
  struct Item {
    std::shared_ptr<platform::FileHandle> folder;  // the folder that holds the entry
    std::string name;                              // as on disk
    std::string rel;                               // as text
    bool is_folder;
  };
  std::vector<std::string> files;
  std::vector<Item> stack;
  auto push_children = [&](platform::FileHandle opened, const std::string& prefix) {
    auto entries = platform::list_folder_at(opened.fd());
    if (!entries) return;
    auto folder = std::make_shared<platform::FileHandle>(std::move(opened));
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
      if (it->kind != platform::EntryKind::File && it->kind != platform::EntryKind::Folder) continue;
      // The text form can differ from the name on disk, so it serves the filter and the listed
      // path, while opening a folder later uses `it->name`.
      std::string name = platform::lossy_utf8(it->name);
      // A name holding a backslash cannot be addressed from the page: neither it nor what it holds is listed.
      if (vaults::is_ignored_dir_name(name) || name.find('\\') != std::string::npos) continue;
      std::string rel = prefix.empty() ? name : prefix + "/" + name;
      stack.push_back({folder, it->name, std::move(rel), it->kind == platform::EntryKind::Folder});
    }
  };
  if (auto opened = platform::open_folder(root)) push_children(std::move(*opened), "");
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    if (!item.is_folder) {
      files.push_back(std::move(item.rel));
      continue;
    }
    auto below = platform::open_folder_beneath(item.folder->fd(), item.name, false);
    // Comes after the open, which needs the parent's descriptor, and before the children are
    // pushed, so a finished parent closes before the walk goes deeper.
    item.folder.reset();
    if (below) push_children(std::move(*below), item.rel);
  }
  return files;
}

EmbedNameIndex build_embed_name_index(const std::vector<std::string>& files) {
  EmbedNameIndex index;
  index.files = &files;
  index.keys.reserve(files.size());
  for (const auto& path : files) index.keys.push_back(match_key(path));
  // All keys are in place before a view of them is taken; growing the vector afterwards could move
  // the strings and leave the maps' views dangling.
  index.by_path.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string_view key = index.keys[i];
    // The first of two paths with one key stays: with "img/A.png" listed before "img/a.png", a
    // whole-path lookup gives the former, while the name lookup still finds both.
    index.by_path.try_emplace(key, i);
    index.by_name[last_segment(key)].push_back(i);
  }
  return index;
}

records::EmbedResolution resolve_embed_target(const EmbedNameIndex& index, std::string_view target) {
  std::string_view trimmed = base::trim_white_space(target);
  while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
  const std::string key = match_key(trimmed);
  if (key.empty()) return records::EmbedMissing{};
  const auto& files = *index.files;
  std::vector<std::size_t> candidates;
  // Copied, because the narrowing below must not change the index.
  if (auto named = index.by_name.find(last_segment(key)); named != index.by_name.end()) candidates = named->second;
  if (key.find('/') != std::string::npos) {
    if (auto whole = index.by_path.find(key); whole != index.by_path.end()) return records::EmbedFile{files[whole->second]};
    const std::string suffix = "/" + key;
    // The slash in front makes whole folder names count: "img/a.png" matches "old/img/a.png" but
    // not "bigimg/a.png".
    std::erase_if(candidates, [&](std::size_t i) { return !index.keys[i].ends_with(suffix); });
  }
  if (candidates.empty()) return records::EmbedMissing{};
  if (candidates.size() == 1) return records::EmbedFile{files[candidates.front()]};
  records::EmbedAmbiguous ambiguous;
  for (std::size_t i : candidates) ambiguous.paths.push_back(files[i]);
  return ambiguous;
}

records::EmbedResolution resolve_one_embed(const fs::path& root, std::string_view target) {
  const auto files = list_channel_files(root);
  return resolve_embed_target(build_embed_name_index(files), target);
}

std::vector<records::EmbedResolution> resolve_many_embeds(const fs::path& root, const std::vector<std::string>& targets) {
  const auto files = list_channel_files(root);
  const EmbedNameIndex index = build_embed_name_index(files);
  std::vector<records::EmbedResolution> out;
  out.reserve(targets.size());
  for (const auto& target : targets) out.push_back(resolve_embed_target(index, target));
  return out;
}

}  // namespace tavlen::pictures
