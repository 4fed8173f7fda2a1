#include "notes/trash.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/atomic_writer.h"
#include "notes/note_file_writer.h"
#include "platform/beneath.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/rename.h"
#include "platform/walk.h"
#include "vaults/channel_paths.h"
#include "vaults/index_connection.h"

namespace tavlen::notes {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTrashIgnoredRefused = "refusing to trash a path inside an ignored dir";
constexpr std::array<std::string_view, 8> kNeverSwept = {
    ".git", "node_modules", "dist", "build", "target", "vendor", "__pycache__", "venv"};

using Kind = vaults::ChannelEntryError::Kind;

std::string trash_relative(std::string_view stamp, std::string_view path) {
  return ".context/trash/" + std::string(stamp) + "/" + std::string(path);
}

// Removes the folders an attempt made (channel-relative, outermost first), deepest first, each
// only while it is empty; reached by descriptor like every other change in the channel.
void remove_made_folders(const fs::path& root, const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    auto folder = vaults::open_channel_entry(root, *it);
    if (folder && folder->status.kind == platform::EntryKind::Folder) {
      (void)platform::remove_empty_folder_at(folder->folder.fd(), folder->name);
    }
  }
}

// A place in the trash: its relative name, its folder opened, and the folders made for it
// (channel-relative, outermost first), which a failed move removes again.
struct TrashPlace {
  std::string name;
  vaults::ChannelEntry entry;
  std::vector<std::string> made;
};

// A trash name's " (n)" form: only the last segment is split, so a dot in a folder name never
// takes the number.
std::string numbered_trash_name(std::string_view trash, int n) {
  std::size_t slash = trash.rfind('/');
  std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = trash.rfind('.');
  std::string_view stem = trash, ext;
  if (dot != std::string_view::npos && dot > name_start && dot + 1 != trash.size()) {
    stem = trash.substr(0, dot);
    ext = trash.substr(dot);
  }
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
}

constexpr int kLastTrashNumber = 999;

// The trash copies written this run, so that a copy is written again only for the note it was
// written for: a name alone cannot tell "X (2).md"'s first copy from "X.md"'s second. Keyed by the
// channel folder and the copy's trash name; the value is the note's path as the caller gave it.
class CopiesWritten {
 public:
  void note(const fs::path& root, const std::string& name, std::string_view path) {
    std::lock_guard hold(lock_);
    copies_.insert_or_assign(key(root, name), std::string(path));
  }
  bool written_for(const fs::path& root, const std::string& name, std::string_view path) {
    std::lock_guard hold(lock_);
    auto it = copies_.find(key(root, name));
    return it != copies_.end() && it->second == path;
  }

 private:
  static std::string key(const fs::path& root, const std::string& name) { return root.native() + '\0' + name; }
  std::mutex lock_;
  std::map<std::string, std::string> copies_;
};

CopiesWritten& copies_written() {
  // Never destroyed: a command may still write a copy while the process exits.
  static CopiesWritten* const copies = new CopiesWritten;
  return *copies;
}

// The place at trash name `name`, its folder opened and made. The folders missing on the way are
// noted before they are made, so that only the ones this attempt made count as its own.
std::expected<TrashPlace, std::string> prepare_trash_place(const fs::path& root,
                                                           std::expected<std::string, std::string> name) {
  if (!name) return std::unexpected(std::move(name.error()));
  std::vector<std::string> missing;
  for (std::string at = fs::path(*name).parent_path().generic_string(); !at.empty();
       at = fs::path(at).parent_path().generic_string()) {
    auto folder = vaults::open_channel_entry(root, at);
    if (folder ? folder->status.kind != platform::EntryKind::Missing
               : folder.error().kind != Kind::missing) {
      break;
    }
    missing.push_back(at);
  }
  std::reverse(missing.begin(), missing.end());
  auto place = vaults::open_channel_entry(root, *name, {.make_folders = true});
  if (!place) {
    remove_made_folders(root, missing);
    return std::unexpected(std::move(place.error().text));
  }
  return TrashPlace{std::move(*name), std::move(*place), std::move(missing)};
}

}  // namespace

std::expected<void, std::string> check_trash_stamp(std::string_view stamp) {
  bool valid = !stamp.empty() && stamp.front() != '.';
  for (char c : stamp)
    valid = valid && (base::is_ascii_alnum(c) || c == '_' || c == '-');
  if (!valid) return std::unexpected(std::string("invalid trash stamp"));
  return {};
}

std::expected<std::string, std::string> free_trash_name(const fs::path& root,
                                                        std::string_view trash) {
  auto first = vaults::open_channel_entry(root, trash);
  if (!first) {
    // No folder for the trash path yet: the name is free.
    if (first.error().kind == Kind::missing) return std::string(trash);
    return std::unexpected(std::move(first.error().text));
  }
  auto taken = [&](const std::string& name) {
    auto status = platform::entry_status_at(first->folder.fd(), name);
    return !status || status->kind != platform::EntryKind::Missing;
  };
  if (!taken(first->name)) return std::string(trash);
  // The candidates are names of the same folder.
  for (int n = 2; n <= kLastTrashNumber; ++n) {
    std::string candidate = numbered_trash_name(trash, n);
    auto checked = vaults::check_channel_path(root, candidate);
    if (!checked) return std::unexpected(std::move(checked.error()));
    if (!taken(checked->filename().native())) return candidate;
  }
  return std::unexpected(std::string("could not find a free name in the trash"));
}

std::expected<std::string, std::string> trash_path(const fs::path& root, std::string_view path,
                                                   std::string_view stamp) {
  if (auto ok = check_trash_stamp(stamp); !ok) return std::unexpected(ok.error());
  if (is_inside_ignored_dir(root, path)) return std::unexpected(std::string(kTrashIgnoredRefused));
  auto source = open_changeable_entry(root, path);
  if (!source && source.error().kind == Kind::refused) return std::unexpected(std::move(source.error().text));
  if (!source || source->status.kind == platform::EntryKind::Missing)
    return std::unexpected(std::string("path does not exist"));
  if (source->status.kind == platform::EntryKind::Folder)
    return std::unexpected(std::string("refusing to trash a directory"));
  auto place = prepare_trash_place(root, free_trash_name(root, trash_relative(stamp, path)));
  if (!place) return std::unexpected(std::move(place.error()));
  if (auto moved = platform::rename_no_replace_at(source->folder.fd(), source->name,
                                                  place->entry.folder.fd(), place->entry.name);
      !moved) {
    remove_made_folders(root, place->made);
    return std::unexpected(std::move(moved.error().message));
  }
  return std::move(place->name);
}

namespace {

// The copy of write_copy_to_trash, its stamp checked and `checked` (the path, or the part of it that
// names folders of the channel) refused when inside an ignored folder.
std::expected<std::string, std::string> write_checked_copy(const fs::path& root, std::string_view path,
                                                           std::string_view checked, std::string_view stamp,
                                                           std::string_view content,
                                                           const std::optional<std::string>& rewrite) {
  if (auto ok = check_trash_stamp(stamp); !ok) return std::unexpected(ok.error());
  if (is_inside_ignored_dir(root, checked)) return std::unexpected(std::string(kTrashIgnoredRefused));
  if (auto present = check_channel_root(root); !present) return std::unexpected(present.error());
  const std::string trash = trash_relative(stamp, path);
  std::expected<std::string, std::string> name = std::unexpected(std::string("not a trash copy of this note"));
  if (!rewrite) {
    name = free_trash_name(root, trash);
  } else if (copies_written().written_for(root, *rewrite, path)) {
    if (*rewrite == trash) name = trash;
    for (int n = 2; n <= kLastTrashNumber && !name; ++n)
      if (*rewrite == numbered_trash_name(trash, n)) name = *rewrite;
  }
  auto place = prepare_trash_place(root, std::move(name));
  if (!place) return std::unexpected(std::move(place.error()));
  if (auto wrote = base::write_file_atomically_at(place->entry.folder.fd(), place->entry.name, content);
      !wrote) {
    remove_made_folders(root, place->made);
    return std::unexpected(std::move(wrote.error()));
  }
  if (!rewrite) copies_written().note(root, place->name, path);
  return std::move(place->name);
}

// A folder's name as one folder name any system takes: characters Windows refuses become "_",
// leading dots and trailing spaces and dots go; nothing left is "channel".
std::string safe_folder_label(std::string_view name) {
  std::string label;
  for (char c : name) {
    const bool refused = static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").contains(c);
    label += refused ? '_' : c;
  }
  label.erase(0, label.find_first_not_of('.'));
  while (!label.empty() && (label.back() == ' ' || label.back() == '.')) label.pop_back();
  return label.empty() ? std::string("channel") : label;
}

}  // namespace

std::expected<std::string, std::string> write_copy_to_trash(const fs::path& root, std::string_view path,
                                                            std::string_view stamp, std::string_view content,
                                                            const std::optional<std::string>& rewrite) {
  return write_checked_copy(root, path, path, stamp, content, rewrite);
}

std::expected<std::string, std::string> write_labelled_copy_to_trash(const fs::path& root, std::string_view path,
                                                                     std::string_view stamp,
                                                                     std::string_view content) {
  const std::size_t slash = path.find('/');
  const std::string_view label = path.substr(0, slash);
  if (slash == std::string_view::npos || label.empty() || label == "." || label == "..")
    return write_copy_to_trash(root, path, stamp, content);
  const std::string_view rest = path.substr(slash + 1);
  return write_checked_copy(root, safe_folder_label(label) + "/" + std::string(rest), rest, stamp, content,
                            std::nullopt);
}

std::expected<TrashEmptied, std::string> empty_vault_trash(const fs::path& root) {
  constexpr std::string_view kTrash = ".context/trash";
  auto trash = vaults::open_channel_entry(root, kTrash, {.refuse_link = false});
  if (!trash) {
    if (trash.error().kind == Kind::refused) return std::unexpected(std::move(trash.error().text));
    return TrashEmptied{};
  }
  const platform::EntryKind kind = trash->status.kind;
  if (kind == platform::EntryKind::Missing) return TrashEmptied{};
  if (kind == platform::EntryKind::Link)
    return std::unexpected(std::string("refusing to empty a trash directory that is a symlink"));
  if (kind != platform::EntryKind::Folder) return std::unexpected(std::string(".context/trash is not a directory"));
  auto size = vaults::folder_size_walk(root, kTrash);
  if (auto removed = platform::remove_tree_at(trash->folder.fd(), trash->name); !removed)
    return std::unexpected(removed.error());
  if (auto made = platform::make_folder_at(trash->folder.fd(), trash->name); !made)
    return std::unexpected(platform::os_error_text(made.error()));
  return TrashEmptied{size.files, size.bytes};
}

std::uint64_t sweep_channel_files(const fs::path& root, std::int64_t age_limit_s, const LeftoverTest& also) {
  const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  struct Candidate {
    fs::path folder;  // below the root
    std::string name;
  };
  std::vector<Candidate> candidates;
  platform::walk_folder(root, {}, [&](const platform::WalkEntry& entry) {
    if (entry.kind == platform::EntryKind::Folder) {
      for (auto never : kNeverSwept)
        if (entry.name == never) return platform::WalkStep::SkipChildren;
    } else if (entry.kind == platform::EntryKind::File &&
               (base::is_temp_file_name(entry.name) || (also && also(entry.path.parent_path(), entry.name)))) {
      candidates.push_back({entry.path.parent_path().lexically_relative(root), entry.name});
    }
    return platform::WalkStep::Continue;
  });
  auto base = platform::open_folder(root);
  if (!base) return 0;
  std::uint64_t removed = 0;
  for (const auto& file : candidates) {
    // Looked at and deleted through its folder, reached from the root without following a link.
    auto folder = platform::open_folder_beneath(base->fd(), file.folder.native(), false);
    if (!folder) continue;
    auto status = platform::entry_status_at(folder->fd(), file.name);
    if (!status || status->kind != platform::EntryKind::File) continue;
    std::int64_t age_ns = now_ns - status->modified_ns;
    // A file dated in the future stays; exactly the limit is not old enough.
    if (age_ns <= age_limit_s * 1'000'000'000LL) continue;
    if (platform::remove_file_at(folder->fd(), file.name)) ++removed;
  }
  return removed;
}

vaults::SweepOutcome sweep_leftover_temp_files(const std::filesystem::path& folder, const LeftoverTest& also) {
  // Never destroyed: detached channel threads may still sweep while the process exits.
  static std::mutex* const lock = new std::mutex;
  static std::set<std::string>* const swept = new std::set<std::string>;
  auto canonical = platform::canonical_path(folder);
  std::string key = canonical ? canonical->native() : folder.native();
  {
    std::lock_guard hold(*lock);
    if (!swept->insert(key).second) return {};
  }
  return vaults::SweepOutcome{true, sweep_channel_files(folder, 3600, also)};
}

}  // namespace tavlen::notes
