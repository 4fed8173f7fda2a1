#include "notes/trash.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/atomic_writer.h"
#include "notes/note_file_writer.h"
#include "notes/trash_copies.h"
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

// The copies of notes written to channel trashes this run that may be written again in place;
// enough per channel for a folder delete of tens of thousands of notes to leave an open note's copy
// recorded.
constexpr std::size_t kRecordedCopiesPerChannel = 65'536;

TrashCopyRecord& copies_written() {
  // Never destroyed: a command may still write a copy while the process exits.
  static TrashCopyRecord* const copies = new TrashCopyRecord(kRecordedCopiesPerChannel);
  return *copies;
}

// Held while a copy's name is chosen and the copy is renamed into place, and around a rewrite's
// check of the record and its rename, so that a rewrite never lands on a name another note's copy
// has just taken. Only renames run under it, never a write of a file's bytes.
std::mutex& copy_naming_lock() {
  static std::mutex* const lock = new std::mutex;
  return *lock;
}

// The place at trash name `name`, its folder opened and made. The folders missing on the way are
// noted before they are made, so that only the ones this attempt made count as its own.
std::expected<TrashPlace, std::string> prepare_trash_place(const fs::path& root, const std::string& name) {
  std::vector<std::string> missing;
  for (std::string at = fs::path(name).parent_path().generic_string(); !at.empty();
       at = fs::path(at).parent_path().generic_string()) {
    auto folder = vaults::open_channel_entry(root, at);
    if (folder ? folder->status.kind != platform::EntryKind::Missing
               : folder.error().kind != Kind::missing) {
      break;
    }
    missing.push_back(at);
  }
  std::reverse(missing.begin(), missing.end());
  auto place = vaults::open_channel_entry(root, name, {.make_folders = true});
  if (!place) {
    remove_made_folders(root, missing);
    return std::unexpected(std::move(place.error().text));
  }
  return TrashPlace{name, std::move(*place), std::move(missing)};
}

// Something put at a name of an open folder that must never replace what is there: a taken name
// fails with RenameFailure::Exists.
using PutAtName = std::function<std::expected<void, platform::RenameError>(int folder, const std::string& name)>;

// Puts a file at the first free name of `place` (its own name, then " (2)" ... " (999)", all names
// of its folder) with `put`, which never replaces: a name taken before or meanwhile, by anything,
// is passed over for the next, so choosing the name and putting the file there are one step.
// Answers the relative trash name used.
std::expected<std::string, std::string> put_at_free_name(const fs::path& root, const TrashPlace& place,
                                                         const PutAtName& put) {
  for (int n = 1; n <= kLastTrashNumber; ++n) {
    std::string candidate = n == 1 ? place.name : numbered_trash_name(place.name, n);
    std::string name = place.entry.name;
    if (n > 1) {
      auto checked = vaults::check_channel_path(root, candidate);
      if (!checked) return std::unexpected(std::move(checked.error()));
      name = checked->filename().native();
    }
    auto done = put(place.entry.folder.fd(), name);
    if (done) return candidate;
    if (done.error().kind != platform::RenameFailure::Exists) return std::unexpected(std::move(done.error().message));
  }
  return std::unexpected(std::string("could not find a free name in the trash"));
}

}  // namespace

std::expected<void, std::string> check_trash_stamp(std::string_view stamp) {
  bool valid = !stamp.empty() && stamp.front() != '.';
  for (char c : stamp)
    valid = valid && (base::is_ascii_alnum(c) || c == '_' || c == '-');
  if (!valid) return std::unexpected(std::string("invalid trash stamp"));
  return {};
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
  auto place = prepare_trash_place(root, trash_relative(stamp, path));
  if (!place) return std::unexpected(std::move(place.error()));
  auto moved = put_at_free_name(root, *place, [&](int folder, const std::string& name) {
    return platform::rename_no_replace_at(source->folder.fd(), source->name, folder, name);
  });
  if (!moved) remove_made_folders(root, place->made);
  return moved;
}

namespace {

constexpr std::string_view kNotOurCopy = "not a trash copy of this note";

// Whether the last name of `path` can name a file: not empty, not "." and not left empty by a
// trailing "/" or "\\", as a folder's path may be written.
bool names_a_file(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
  return !last.empty() && last != "." && last != "..";
}

// A temporary file with `content`, written and flushed in the folder of `place`; on failure it is
// gone and so are the folders made for the place.
std::expected<std::string, std::string> write_temp_copy(const fs::path& root, const TrashPlace& place,
                                                        std::string_view content) {
  const int folder = place.entry.folder.fd();
  auto temp = base::create_temp_file_at(folder);
  if (!temp) {
    remove_made_folders(root, place.made);
    return std::unexpected(std::move(temp.error()));
  }
  if (auto wrote = base::write_temp_contents(std::move(temp->file), content, true); !wrote) {
    (void)platform::remove_file_at(folder, temp->name);
    remove_made_folders(root, place.made);
    return std::unexpected(std::move(wrote.error()));
  }
  return std::move(temp->name);
}

// A copy written again at `rewrite`, the name an earlier copy of `path` was answered, when the
// record still holds it as that note's.
std::expected<std::string, std::string> rewrite_copy(const fs::path& root, const std::string& trash,
                                                     std::string_view path, const std::string& rewrite,
                                                     std::string_view content) {
  bool named_for_path = rewrite == trash;
  for (int n = 2; n <= kLastTrashNumber && !named_for_path; ++n)
    named_for_path = rewrite == numbered_trash_name(trash, n);
  if (!named_for_path || !copies_written().written_for(root, rewrite, path))
    return std::unexpected(std::string(kNotOurCopy));
  auto place = prepare_trash_place(root, rewrite);
  if (!place) return std::unexpected(std::move(place.error()));
  auto temp = write_temp_copy(root, *place, content);
  if (!temp) return std::unexpected(std::move(temp.error()));
  const int folder = place->entry.folder.fd();
  std::expected<void, std::string> placed = std::unexpected(std::string(kNotOurCopy));
  {
    std::lock_guard hold(copy_naming_lock());
    if (copies_written().written_for(root, rewrite, path)) {
      placed = base::rename_temp_over_at(folder, *temp, place->entry.name);
      if (placed) copies_written().note(root, rewrite, path);
    }
  }
  if (!placed) {
    (void)platform::remove_file_at(folder, *temp);
    remove_made_folders(root, place->made);
    return std::unexpected(std::move(placed.error()));
  }
  base::flush_folder_after_write(folder);
  return rewrite;
}

// Whether a copy is recorded so that it may be written again in place.
enum class Recorded : bool { no, yes };

// The copy of write_copy_to_trash, its stamp checked and `checked` (the path, or the part of it that
// names folders of the channel) refused when inside an ignored folder. A first copy is written to a
// temporary file, then renamed, never replacing, to the first free name.
std::expected<std::string, std::string> write_checked_copy(const fs::path& root, std::string_view path,
                                                           std::string_view checked, std::string_view stamp,
                                                           std::string_view content,
                                                           const std::optional<std::string>& rewrite,
                                                           Recorded recorded) {
  if (auto ok = check_trash_stamp(stamp); !ok) return std::unexpected(ok.error());
  // A folder's path would make a file of the stamp's folder, or of the folder's own name.
  if (!names_a_file(path)) return std::unexpected(std::string("refusing to trash a directory"));
  if (is_inside_ignored_dir(root, checked)) return std::unexpected(std::string(kTrashIgnoredRefused));
  if (auto present = check_channel_root(root); !present) return std::unexpected(present.error());
  const std::string trash = trash_relative(stamp, path);
  if (rewrite) return rewrite_copy(root, trash, path, *rewrite, content);
  auto place = prepare_trash_place(root, trash);
  if (!place) return std::unexpected(std::move(place.error()));
  auto temp = write_temp_copy(root, *place, content);
  if (!temp) return std::unexpected(std::move(temp.error()));
  const int folder = place->entry.folder.fd();
  std::expected<std::string, std::string> name;
  {
    std::lock_guard hold(copy_naming_lock());
    name = put_at_free_name(root, *place, [&](int at, const std::string& free) {
      return platform::rename_no_replace_at(at, *temp, at, free);
    });
    if (name && recorded == Recorded::yes) copies_written().note(root, *name, path);
  }
  if (!name) {
    (void)platform::remove_file_at(folder, *temp);
    remove_made_folders(root, place->made);
    return name;
  }
  base::flush_folder_after_write(folder);
  return name;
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
  return write_checked_copy(root, path, path, stamp, content, rewrite, Recorded::yes);
}

std::expected<std::string, std::string> write_labelled_copy_to_trash(const fs::path& root, std::string_view path,
                                                                     std::string_view stamp,
                                                                     std::string_view content) {
  const std::size_t slash = path.find('/');
  const std::string_view label = path.substr(0, slash);
  // The settings folder's copies are never written again in place, so none is recorded.
  if (slash == std::string_view::npos || label.empty() || label == "." || label == "..")
    return write_checked_copy(root, path, path, stamp, content, std::nullopt, Recorded::no);
  const std::string_view rest = path.substr(slash + 1);
  return write_checked_copy(root, safe_folder_label(label) + "/" + std::string(rest), rest, stamp, content,
                            std::nullopt, Recorded::no);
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
