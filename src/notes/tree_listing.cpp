#include "notes/tree_listing.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <unicode/unistr.h>

#include "base/clock.h"
#include "vaults/ignored_folder_names.h"
#include "notes/text_check.h"
#include "platform/utf8.h"
#include "vaults/channel_paths.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::notes {
namespace fs = std::filesystem;
namespace {

std::uint64_t modified_ms(fs::file_time_type time) {
  return base::unix_ms(std::chrono::file_clock::to_sys(time));
}

std::string lower_key(const std::string& name) {
  std::string out;
  icu::UnicodeString::fromUTF8(name).toLower().toUTF8String(out);
  return out;
}

struct Listed {
  std::string key;
  records::FileTreeNode node;
};

void sort_nodes(std::vector<Listed>& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const Listed& a, const Listed& b) { return a.key < b.key; });
}

std::vector<records::FileTreeNode> folders_then_files(std::vector<Listed> folders,
                                                      std::vector<Listed> files) {
  sort_nodes(folders);
  sort_nodes(files);
  std::vector<records::FileTreeNode> out;
  out.reserve(folders.size() + files.size());
  for (auto& f : folders) out.push_back(std::move(f.node));
  for (auto& f : files) out.push_back(std::move(f.node));
  return out;
}

std::optional<std::string> text_state_of(NoteFileClass c) {
  if (c == NoteFileClass::Unknown) return "unknown";
  if (c == NoteFileClass::TooLarge) return "tooLarge";
  return std::nullopt;
}

records::FileTreeNode make_node(std::string relative, std::string name, bool is_dir,
                                const fs::directory_entry& entry) {
  records::FileTreeNode node;
  node.id = relative;
  node.path = std::move(relative);
  node.name = std::move(name);
  node.is_dir = is_dir;
  std::error_code ec;
  auto time = entry.last_write_time(ec);
  node.modified = ec ? 0 : modified_ms(time);
  return node;
}

std::string child_relative(std::string_view prefix, const std::string& name) {
  return prefix.empty() ? name : std::string(prefix) + "/" + name;
}

bool shows(NoteFileClass c) {
  return c == NoteFileClass::Listed || c == NoteFileClass::Unknown || c == NoteFileClass::TooLarge;
}

// True when nothing among the first 64 entries of `folder` would be shown and there are no more.
bool nothing_to_show(const fs::path& folder, std::string_view prefix, const FileTypeList& types) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return false;
  for (int seen = 0; it != end; it.increment(ec)) {
    if (ec) return false;
    if (++seen > 64) return false;
    const auto& entry = *it;
    std::string name = platform::lossy_utf8(entry.path().filename().native());
    if (entry.is_symlink(ec)) continue;
    if (entry.is_directory(ec)) {
      if (!vaults::is_ignored_dir_name(name)) return false;
    } else if (entry.is_regular_file(ec) &&
               shows(classify_note_file(types, child_relative(prefix, name), entry.path()))) {
      return false;
    }
  }
  return true;
}

// One folder's entries: its folder nodes (children not filled) and its file nodes, unsorted.
// `subfolders` receives the path and relative path of each listed folder, in `folders` order.
struct Level {
  std::vector<Listed> folders, files;
  std::vector<std::pair<fs::path, std::string>> subfolders;
};

Level read_level(const fs::path& folder, const std::string& prefix, const FileTypeList& types,
                 bool whole_tree, std::vector<std::string>* held) {
  Level level;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return level;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    std::string name = platform::lossy_utf8(entry.path().filename().native());
    // A name holding "\" cannot be addressed by the page.
    if (name.find('\\') != std::string::npos) continue;
    std::error_code kind_ec;
    if (entry.is_symlink(kind_ec)) continue;
    std::string relative = child_relative(prefix, name);
    if (entry.is_directory(kind_ec)) {
      if (vaults::is_ignored_dir_name(name)) continue;
      auto node = make_node(relative, name, true, entry);
      node.children.emplace();
      node.children_loaded = whole_tree || nothing_to_show(entry.path(), relative, types);
      if (whole_tree) level.subfolders.emplace_back(entry.path(), relative);
      level.folders.push_back({lower_key(name), std::move(node)});
      continue;
    }
    // A pipe, socket or device is no file of the channel: left out like a link, never opened.
    if (!entry.is_regular_file(kind_ec)) continue;
    NoteFileClass c = classify_note_file(types, relative, entry.path());
    if (c == NoteFileClass::NotText && held) held->push_back(relative);
    if (!shows(c)) continue;
    auto node = make_node(relative, name, false, entry);
    node.text_state = text_state_of(c);
    level.files.push_back({lower_key(name), std::move(node)});
  }
  return level;
}

// The whole tree below `root` without recursion: every folder is read once, in creation order
// (a folder always after its parent), then the levels are put together from the last to the first,
// so each folder's children are complete before its own node is moved into its parent.
std::vector<records::FileTreeNode> walk_tree(const fs::path& root, const FileTypeList& types,
                                             std::vector<std::string>& held) {
  struct Frame {
    Level level;
    std::size_t parent;  // index of the parent frame
    std::size_t slot;    // index of this folder in the parent's `folders`
  };
  std::vector<Frame> frames;
  frames.push_back({read_level(root, "", types, true, &held), 0, 0});
  for (std::size_t i = 0; i < frames.size(); ++i) {
    auto subfolders = std::move(frames[i].level.subfolders);
    for (std::size_t slot = 0; slot < subfolders.size(); ++slot)
      frames.push_back({read_level(subfolders[slot].first, subfolders[slot].second, types, true, &held),
                        i, slot});
  }
  for (std::size_t i = frames.size(); i-- > 1;) {
    Frame& frame = frames[i];
    frames[frame.parent].level.folders[frame.slot].node.children =
        folders_then_files(std::move(frame.level.folders), std::move(frame.level.files));
  }
  return folders_then_files(std::move(frames[0].level.folders), std::move(frames[0].level.files));
}

}  // namespace

NoteFileClass classify_note_file(const FileTypeList& types, std::string_view relative,
                                 const fs::path& file) {
  const records::Entry* entry = classify_file_type(types.entries, relative);
  if (entry == nullptr) return NoteFileClass::NotListed;
  if (entry->kind == records::EntryKind::file)
    return entry->group == "pictures" ? NoteFileClass::Listed : NoteFileClass::NotListed;
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (!ec && size > kListedTextLimit) return NoteFileClass::TooLarge;
  // Linux has no offline or recall-on-access files: the attribute step never applies.
  switch (text_check_cached(file)) {
    case TextVerdict::Text: return NoteFileClass::Listed;
    case TextVerdict::NotText: return NoteFileClass::NotText;
    case TextVerdict::Unreadable: return NoteFileClass::Unknown;
  }
  return NoteFileClass::Unknown;
}

std::expected<std::optional<std::string>, std::string> note_held_state(const fs::path& root,
                                                                       std::string_view relative) {
  auto path = vaults::resolve_in_channel(root, relative);
  if (!path) return std::unexpected(std::move(path.error()));
  std::error_code ec;
  auto status = fs::symlink_status(*path, ec);
  if (ec || !fs::is_regular_file(status)) return std::optional<std::string>{};
  switch (classify_note_file(*file_types_for_folder(root), relative, *path)) {
    case NoteFileClass::Unknown: return std::optional<std::string>("unknown");
    case NoteFileClass::NotText: return std::optional<std::string>("notText");
    case NoteFileClass::TooLarge: return std::optional<std::string>("tooLarge");
    default: return std::optional<std::string>{};
  }
}

std::vector<records::FileTreeNode> list_folder_children(const fs::path& root,
                                                        std::string_view relative) {
  fs::path folder = root;
  std::string prefix;
  if (!relative.empty()) {
    auto resolved = vaults::resolve_in_channel(root, relative);
    if (!resolved) return {};
    auto inside = vaults::path_in_channel(*resolved, root);
    if (!inside) return {};
    folder = *resolved;
    prefix = *inside;
  }
  Level level = read_level(folder, prefix, *file_types_for_folder(root), false, nullptr);
  return folders_then_files(std::move(level.folders), std::move(level.files));
}

records::FileTreeNode list_vault_tree(const fs::path& root) {
  records::FileTreeNode node;
  std::string last = root.filename().native();
  if (last.empty()) last = root.parent_path().filename().native();
  node.name = !last.empty() && platform::is_valid_utf8(last) ? last : "vault";
  node.is_dir = true;
  node.children_loaded = true;
  std::vector<std::string> held;
  node.children = walk_tree(root, *file_types_for_folder(root), held);
  std::sort(held.begin(), held.end());
  node.held = std::move(held);
  std::error_code ec;
  auto time = fs::last_write_time(root, ec);
  node.modified = ec ? 0 : modified_ms(time);
  return node;
}

}  // namespace tavlen::notes
