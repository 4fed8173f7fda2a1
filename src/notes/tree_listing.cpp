#include "notes/tree_listing.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <system_error>

#include <unicode/unistr.h>

#include "base/clock.h"
#include "vaults/ignored_folder_names.h"
#include "notes/text_check.h"
#include "platform/beneath.h"
#include "platform/utf8.h"
#include "platform/walk.h"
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
                                const platform::WalkEntry& entry) {
  records::FileTreeNode node;
  node.id = relative;
  node.path = std::move(relative);
  node.name = std::move(name);
  node.is_dir = is_dir;
  node.modified = entry.modified_ns < 0 ? 0 : static_cast<std::uint64_t>(entry.modified_ns / 1'000'000);
  return node;
}

std::string child_relative(std::string_view prefix, const std::string& name) {
  return prefix.empty() ? name : std::string(prefix) + "/" + name;
}

// A link is shown unless its name is one the app leaves alone (a dot name, node_modules ...).
bool shows_link(const std::string& name) { return !vaults::is_ignored_dir_name(name); }

bool shows(NoteFileClass c) {
  return c == NoteFileClass::Listed || c == NoteFileClass::Unknown || c == NoteFileClass::TooLarge;
}

// One level of the folder `below` inside `root`, entry by entry, read by descriptor: a folder
// swapped for a link meanwhile is not listed at all.
platform::WalkResult for_each_entry(const fs::path& root, const std::string& below, std::size_t limit,
                                    const std::function<bool(const platform::WalkEntry&)>& visit) {
  platform::WalkOptions options;
  options.with_status = true;
  options.max_entries = limit;
  return platform::walk_folder_beneath(root, below, options, [&](const platform::WalkEntry& entry) {
    return visit(entry) ? platform::WalkStep::SkipChildren : platform::WalkStep::Stop;
  });
}

// True when nothing among the first 64 entries of the folder `below` would be shown and there are
// no more.
bool nothing_to_show(const fs::path& root, const std::string& below, std::string_view prefix,
                     const FileTypeList& types) {
  bool shown = false;
  auto walked = for_each_entry(root, below, 64, [&](const platform::WalkEntry& entry) {
    std::string name = platform::lossy_utf8(entry.name);
    // Pipes, sockets and devices are not shown; a link is shown as itself (see read_level).
    if (entry.kind == platform::EntryKind::Other) return true;
    if (entry.kind == platform::EntryKind::Link) {
      shown = shows_link(name);
    } else if (entry.kind == platform::EntryKind::Folder) {
      shown = !vaults::is_ignored_dir_name(name);
    } else {
      shown = shows(classify_note_file(types, child_relative(prefix, name), entry.folder, entry.name,
                                          entry.path));
    }
    return !shown;
  });
  return !shown && walked.complete() && walked.unlistable_folders == 0;
}

// One folder's entries: its folder nodes (children not filled) and its file nodes, unsorted.
// `subfolders` receives the name path below the root and the relative path of each listed
// folder, in `folders` order.
struct Level {
  std::vector<Listed> folders, files;
  std::vector<std::pair<std::string, std::string>> subfolders;
};

Level read_level(const fs::path& root, const std::string& below, const std::string& prefix,
                 const FileTypeList& types, bool whole_tree, std::vector<std::string>* held) {
  Level level;
  for_each_entry(root, below, std::numeric_limits<std::size_t>::max(), [&](const platform::WalkEntry& entry) {
    std::string name = platform::lossy_utf8(entry.name);
    // A name holding "\" cannot be addressed by the page.
    if (name.find('\\') != std::string::npos) return true;
    std::string relative = child_relative(prefix, name);
    if (entry.kind == platform::EntryKind::Link) {
      // One folder level (the tree a person sees) shows a link as an entry of its own, so that it
      // can be removed; it is never followed. The whole tree, which the sync and the Bases read
      // for notes, leaves links out.
      if (whole_tree || !shows_link(name)) return true;
      auto node = make_node(relative, name, false, entry);
      node.is_link = true;
      level.files.push_back({lower_key(name), std::move(node)});
      return true;
    }
    if (entry.kind == platform::EntryKind::Folder) {
      if (vaults::is_ignored_dir_name(name)) return true;
      std::string inside = below.empty() ? entry.name : below + "/" + entry.name;
      auto node = make_node(relative, name, true, entry);
      node.children.emplace();
      node.children_loaded = whole_tree || nothing_to_show(root, inside, relative, types);
      if (whole_tree) level.subfolders.emplace_back(std::move(inside), relative);
      level.folders.push_back({lower_key(name), std::move(node)});
      return true;
    }
    // A pipe, socket or device is no file of the channel: left out like a link, never opened.
    if (entry.kind != platform::EntryKind::File) return true;
    NoteFileClass c = classify_note_file(types, relative, entry.folder, entry.name, entry.path);
    if (c == NoteFileClass::NotText && held) held->push_back(relative);
    if (!shows(c)) return true;
    auto node = make_node(relative, name, false, entry);
    node.text_state = text_state_of(c);
    level.files.push_back({lower_key(name), std::move(node)});
    return true;
  });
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
  frames.push_back({read_level(root, "", "", types, true, &held), 0, 0});
  for (std::size_t i = 0; i < frames.size(); ++i) {
    auto subfolders = std::move(frames[i].level.subfolders);
    for (std::size_t slot = 0; slot < subfolders.size(); ++slot)
      frames.push_back(
          {read_level(root, subfolders[slot].first, subfolders[slot].second, types, true, &held), i, slot});
  }
  for (std::size_t i = frames.size(); i-- > 1;) {
    Frame& frame = frames[i];
    frames[frame.parent].level.folders[frame.slot].node.children =
        folders_then_files(std::move(frame.level.folders), std::move(frame.level.files));
  }
  return folders_then_files(std::move(frames[0].level.folders), std::move(frames[0].level.files));
}

}  // namespace

NoteFileClass classify_note_file(const FileTypeList& types, std::string_view relative, int folder,
                                    std::string_view name, const fs::path& file) {
  const records::Entry* entry = classify_file_type(types.entries, relative);
  if (entry == nullptr) return NoteFileClass::NotListed;
  if (entry->kind == records::EntryKind::file)
    return entry->group == "pictures" ? NoteFileClass::Listed : NoteFileClass::NotListed;
  auto status = platform::entry_status_at(folder, name);
  if (status && status->size > kListedTextLimit) return NoteFileClass::TooLarge;
  // Linux has no offline or recall-on-access files: the attribute step never applies.
  switch (text_check_cached_at(folder, name, file)) {
    case TextVerdict::Text: return NoteFileClass::Listed;
    case TextVerdict::NotText: return NoteFileClass::NotText;
    case TextVerdict::Unreadable: return NoteFileClass::Unknown;
  }
  return NoteFileClass::Unknown;
}

std::expected<std::optional<std::string>, std::string> note_held_state(const fs::path& root,
                                                                       std::string_view relative) {
  auto entry = vaults::open_channel_entry(root, relative);
  if (!entry) {
    if (entry.error().kind == vaults::ChannelEntryError::Kind::refused)
      return std::unexpected(std::move(entry.error().text));
    return std::optional<std::string>{};
  }
  const platform::EntryKind kind = entry->status.kind;
  if (kind != platform::EntryKind::File)
    return std::optional<std::string>{};
  switch (classify_note_file(*file_types_for_folder(root), relative, entry->folder.fd(), entry->name,
                                entry->path)) {
    case NoteFileClass::Unknown: return std::optional<std::string>("unknown");
    case NoteFileClass::NotText: return std::optional<std::string>("notText");
    case NoteFileClass::TooLarge: return std::optional<std::string>("tooLarge");
    default: return std::optional<std::string>{};
  }
}

std::vector<records::FileTreeNode> list_folder_children(const fs::path& root,
                                                        std::string_view relative,
                                                        const FileTypeList* types) {
  std::string prefix;
  if (!relative.empty()) {
    auto resolved = vaults::resolve_in_channel(root, relative);
    if (!resolved) return {};
    auto inside = vaults::path_in_channel(*resolved, root);
    if (!inside) return {};
    prefix = *inside;
  }
  std::shared_ptr<const FileTypeList> registered;
  if (types == nullptr) types = (registered = file_types_for_folder(root)).get();
  Level level = read_level(root, prefix, prefix, *types, false, nullptr);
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
