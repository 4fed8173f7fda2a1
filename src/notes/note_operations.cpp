/*
 * Turns the page's relative texts into changes on disk: empty notes, folders, moves and deletions.
 * The steps run in one order: refusals that need only the texts, then opening the entry's parent
 * folder by descriptor, then a look at what is there, then one platform call on that descriptor
 * and the entry's last name. Another program can act between the look and the call, so the call's
 * own error is read as well, and losing such a race usually gives the same answer as the look
 * would have. Failures come back as text for the caller, not as exceptions thrown here.
 */
#include "notes/note_operations.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/md_extension.h"
#include "base/unicode_text.h"
#include "core/log_pseudonym.h"
#include "notes/note_file_writer.h"
#include "platform/beneath.h"
#include "platform/os_error.h"
#include "platform/rename.h"
#include "platform/walk.h"
#include "vaults/channel_paths.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::notes {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kInvisibleRefused =
    "A name cannot contain invisible or control characters.";
constexpr std::array<std::string_view, 3> kJunkFiles = {"desktop.ini", ".DS_Store", "Thumbs.db"};

// Stricter than `is_inside_ignored_dir`, which lets a last segment pass when it is a dot-name of a
// registered file type: here an ignored name refuses the path wherever it stands. A path without
// segments gives false.
bool any_segment_ignored(std::string_view path) {
  for (auto segment : path_segments(path))
    if (vaults::is_ignored_dir_name(segment)) return true;
  return false;
}

using Kind = vaults::ChannelEntryError::Kind;

// Reads the status stored in the entry when it was opened, so the answer may be out of date by the
// time of the change.
bool is_there(const vaults::ChannelEntry& entry) {
  return entry.status.kind != platform::EntryKind::Missing;
}

// Nothing at the entry, or a folder on the way (the channel's folder included) is not there.
bool nothing_there(const std::expected<vaults::ChannelEntry, vaults::ChannelEntryError>& entry) {
  // An entry can open well and still be absent: its parent folder exists, but nothing has its
  // name. The error kinds below cover a path that breaks off earlier. Counting `no_root` here
  // means the deletes succeed, and `remove_folder_if_empty` answers false, when the whole channel
  // folder is gone.
  if (entry) return !is_there(*entry);
  return entry.error().kind == Kind::missing || entry.error().kind == Kind::no_root;
}

// Whether `inner` lies below `outer` (not at it), whole components compared.
bool lies_below(const fs::path& inner, const fs::path& outer) {
  // With outer /c/a, inner /c/a/b uses up outer and leaves "b", so true. Inner /c/ab differs at
  // the second name, so false, where a plain text prefix test would say true. Equal paths use up
  // both, so false.
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end() && i != inner.end();
}

}  // namespace

std::expected<void, std::string> check_no_invisible_chars(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // `U8_NEXT` moves `i` past the character and sets `c` negative for ill-formed UTF-8, which
    // must be caught before `c` is given to `u_charType`.
    if (c < 0) return std::unexpected(std::string(kInvisibleRefused));
    auto category = u_charType(c);
    // The zero-width joiner U+200D is a format character, so a name with an emoji joined from
    // several is refused too.
    if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR || category == U_LINE_SEPARATOR ||
        category == U_PARAGRAPH_SEPARATOR || category == U_PRIVATE_USE_CHAR)
      return std::unexpected(std::string(kInvisibleRefused));
  }
  return {};
}

// Only the parent is stripped: "/a/b/" and "c.md" give "a/b/c.md", and a parent of "//" gives just
// "c.md". Slashes inside `name` stay and so nest.
std::string join_child_path(std::string_view parent, std::string_view name) {
  while (!parent.empty() && parent.front() == '/') parent.remove_prefix(1);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string(name);
  return std::string(parent) + "/" + std::string(name);
}

std::expected<std::string, std::string> create_note_file(const fs::path& root,
                                                         std::string_view parent,
                                                         std::string_view name) {
  if (auto ok = check_no_invisible_chars(name); !ok) return std::unexpected(ok.error());
  if (auto ok = check_no_invisible_chars(parent); !ok) return std::unexpected(ok.error());
  // Trimming comes after the character check, so a name ending in a tab or line break is refused,
  // not quietly shortened.
  std::string_view trimmed = base::trim_white_space(name);
  if (trimmed.empty()) return std::unexpected(std::string("name cannot be empty"));
  if (trimmed.find_first_of("/\\") != std::string_view::npos)
    return std::unexpected(std::string("name cannot contain path separators"));
  std::string file_name(trimmed);
  // "Plan.MD" stays as it is, while "v1.2" becomes "v1.2.md".
  if (!base::has_md_extension(file_name)) file_name += ".md";
  std::string relative = join_child_path(parent, file_name);
  auto entry = open_changeable_entry(root, relative, {.make_folders = true});
  if (!entry) return std::unexpected(entry_failure_text(root, entry.error()));
  if (is_there(*entry)) return std::unexpected(std::string("a note with that name already exists"));
  auto created = platform::create_new_file_at(entry->folder.fd(), entry->name, 0666);
  // If the name was taken after the look above, EEXIST gives the same text as that look.
  if (!created) return std::unexpected(note_exists_error(created.error()));
  return relative;
}

std::expected<std::string, std::string> create_child_folder(const fs::path& root,
                                                            std::string_view parent,
                                                            std::string_view name) {
  if (auto ok = check_no_invisible_chars(name); !ok) return std::unexpected(ok.error());
  if (auto ok = check_no_invisible_chars(parent); !ok) return std::unexpected(ok.error());
  // The name is neither trimmed nor refused for "/": parent "a" with name "b/c" gives "a/b/c".
  // Opening the entry makes "a" and "b" where missing, and `make_folder_at` below makes only "c".
  std::string relative = join_child_path(parent, name);
  auto entry = open_changeable_entry(root, relative, {.make_folders = true});
  if (!entry) return std::unexpected(entry_failure_text(root, entry.error()));
  constexpr std::string_view kTaken = "a folder with that name already exists";
  if (is_there(*entry)) return std::unexpected(std::string(kTaken));
  if (auto made = platform::make_folder_at(entry->folder.fd(), entry->name); !made)
    return std::unexpected(made.error() == EEXIST ? std::string(kTaken) : platform::os_error_text(made.error()));
  return relative;
}

std::expected<bool, std::string> ensure_folder_path(const fs::path& root, std::string_view path) {
  if (any_segment_ignored(path))
    return std::unexpected(std::string("refusing to create a folder in an ignored dir"));
  auto entry = vaults::open_channel_entry(root, path, {.make_folders = true});
  if (!entry) return std::unexpected(entry_failure_text(root, entry.error()));
  if (entry->status.kind == platform::EntryKind::Folder) return false;
  auto made = platform::make_folder_at(entry->folder.fd(), entry->name);
  if (made) return true;
  // Made meanwhile by another writer: there now, as asked.
  auto now = platform::entry_status_at(entry->folder.fd(), entry->name);
  // EEXIST alone doesn't prove a folder, since a file at the path causes it too; hence the second
  // look at the kind.
  if (made.error() == EEXIST && now && now->kind == platform::EntryKind::Folder) return false;
  return std::unexpected(platform::os_error_text(made.error()));
}

std::expected<std::string, std::string> rename_in_channel(const fs::path& root,
                                                          std::string_view from,
                                                          std::string_view to) {
  auto kept = path_segments(from);
  for (auto segment : path_segments(to)) {
    // Names already in the source path are exempt, so an entry whose existing name has an
    // invisible character can still be moved to another folder, or renamed to a clean name. Only
    // segments new in `to` are checked.
    if (std::find(kept.begin(), kept.end(), segment) != kept.end()) continue;
    if (auto ok = check_no_invisible_chars(segment); !ok) return std::unexpected(ok.error());
  }
  // Holds the source at 0 and the destination at 1, the order `lies_below` is called with below.
  // Both paths pass before anything on disk changes.
  std::vector<fs::path> checked;
  for (std::string_view relative : {from, to}) {
    auto path = vaults::check_channel_path(root, relative);
    if (!path) return std::unexpected(std::move(path.error()));
    if (auto refused = refuse_protected_entry(root, *path, relative); !refused)
      return std::unexpected(std::move(refused.error()));
    checked.push_back(std::move(*path));
  }
  // Refused before the new path's folders are made: the move itself would fail only after them.
  if (lies_below(checked[1], checked[0]))
    return std::unexpected(std::string("a folder can't go inside itself"));
  auto source = vaults::open_channel_entry(root, from);
  // Must come before `nothing_there`, which counts `no_root` as absent and would blame the source
  // path for a missing channel folder.
  if (!source && source.error().kind == Kind::no_root)
    return std::unexpected(entry_failure_text(root, source.error()));
  if (nothing_there(source)) return std::unexpected(std::string("source path does not exist"));
  if (!source) return std::unexpected(std::move(source.error().text));
  // The destination's folders are made only once it is known that nothing is there.
  auto target = vaults::open_channel_entry(root, to);
  // `missing` means a folder on the way is absent, so nothing can be at the destination yet. Other
  // errors are not retried and make no folders.
  if (!target && target.error().kind == Kind::missing)
    target = vaults::open_channel_entry(root, to, {.make_folders = true});
  if (!target) return std::unexpected(entry_failure_text(root, target.error()));
  if (is_there(*target)) return std::unexpected(std::string("destination already exists"));
  // The look above only answers early; this call is what keeps an entry that appeared since then
  // from being replaced.
  if (auto moved = platform::rename_no_replace_at(source->folder.fd(), source->name, target->folder.fd(),
                                                  target->name);
      !moved) {
    if (moved.error().kind == platform::RenameFailure::Exists)
      return std::unexpected(std::string("destination already exists"));
    return std::unexpected(std::move(moved.error().message));
  }
  while (!to.empty() && to.front() == '/') to.remove_prefix(1);
  return std::string(to);
}

std::expected<void, std::string> delete_file_in_channel(const fs::path& root,
                                                        std::string_view path) {
  if (is_inside_ignored_dir(root, path))
    return std::unexpected("refusing to delete an ignored path: " + core::isolate_text(path));
  auto entry = open_changeable_entry(root, path);
  if (nothing_there(entry)) return {};
  if (!entry) return std::unexpected(std::move(entry.error().text));
  if (entry->status.kind == platform::EntryKind::Folder)
    return std::unexpected("refusing to delete a directory as a file: " + core::isolate_text(path));
  auto removed = platform::remove_file_at(entry->folder.fd(), entry->name);
  // ENOENT means someone else removed the file after the look, which is the result asked for.
  if (!removed && removed.error() != ENOENT) return std::unexpected(platform::os_error_text(removed.error()));
  return {};
}

std::expected<void, std::string> delete_path_in_channel(const fs::path& root,
                                                        std::string_view path) {
  // A link at the path is the entry the person sees: it goes, what it points at stays.
  auto entry = open_changeable_entry(root, path, {.refuse_link = false});
  if (nothing_there(entry)) return {};
  if (!entry) return std::unexpected(std::move(entry.error().text));
  return platform::remove_tree_at(entry->folder.fd(), entry->name);
}

std::expected<bool, std::string> remove_folder_if_empty(const fs::path& root,
                                                        std::string_view path) {
  if (any_segment_ignored(path)) return std::unexpected(std::string("refusing to touch an ignored dir"));
  auto entry = open_changeable_entry(root, path);
  if (nothing_there(entry)) return false;
  if (!entry) return std::unexpected(std::move(entry.error().text));
  // A file at the path, or a folder that can't be opened or listed, answers false and not an
  // error: the caller learns only that nothing was removed.
  if (entry->status.kind != platform::EntryKind::Folder) return false;
  auto folder = platform::open_folder_beneath(entry->folder.fd(), entry->name, false);
  if (!folder) return false;
  auto listed = platform::list_folder_at(folder->fd());
  if (!listed) return false;
  // Junk is deleted only when nothing else is in the folder, so a folder that stays keeps it.
  for (const auto& inside : *listed) {
    // Names are compared exactly, so "thumbs.db" in lower case counts as content and keeps the
    // folder.
    if (std::find(kJunkFiles.begin(), kJunkFiles.end(), inside.name) == kJunkFiles.end()) return false;
  }
  // Single failures are ignored because the removal below decides: it takes only an empty folder,
  // so junk that stayed, or a file added since the listing, makes the answer false. Junk deleted
  // by then is not restored.
  for (const auto& inside : *listed) (void)platform::remove_file_at(folder->fd(), inside.name);
  return platform::remove_empty_folder_at(entry->folder.fd(), entry->name).has_value();
}

}  // namespace tavlen::notes
