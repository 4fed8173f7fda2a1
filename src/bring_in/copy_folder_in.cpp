/*
 * Copies a folder tree through open descriptors and holds the checks made around such a copy.
 * `copy_folder_in` makes the staging folder and passes its descriptor, with that of the source, to
 * `copy_tree`, which hands the files one by one to `copy_one_file`. A failure travels back up as a
 * `MoveFailure`, gains the entry's relative path in `copy_tree`, and makes `copy_folder_in` remove
 * the staging folder. The left-out and free-space checks are not run by the copy: a caller makes
 * them first and passes the checked paths in. The only state shared between calls is the counter
 * for staging names.
 */
#include "bring_in/copy_folder_in.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/atomic_writer.h"
#include "bring_in/move_step_seam.h"
#include "bring_in/path_forms.h"
#include "platform/beneath.h"
#include "platform/disk_space.h"
#include "platform/file_copy.h"
#include "platform/links.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/process_id.h"
#include "platform/rename.h"
#include "platform/walk.h"

namespace tavlen::bring_in {

namespace {

namespace fs = std::filesystem;
using Kind = MoveFailure::Kind;

// Each attempt to name a staging folder takes a new number, so two threads copying to the same
// place in the same instant still get different names.
std::atomic<std::uint64_t> staging_counter{0};

// Leaves `file` and `why` empty; `copy_tree` fills them in for a single file that could not be
// copied.
MoveFailure failure(Kind kind, std::string text) { return {kind, std::move(text), {}, {}}; }

MoveFailure copy_system_failure(int error_number) { return failure(Kind::system, platform::os_error_text(error_number)); }

// Nanoseconds since 1970 cut down to a multiple of 100: 1234567 becomes 1234500. A clock set
// before 1970 gives 0, so the name built from it holds digits only and no minus sign, as
// `staging_folder_process` expects.
std::uint64_t unix_ns_now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  return ns > 0 ? static_cast<std::uint64_t>(ns) / 100 * 100 : 0;
}

enum class OneFileCopy { copied, passed_over };

// Copies the file `name` of the open folder `from` into the open folder `to`. Only a regular file
// is read, and never past the size it had when opened: a pipe, socket or device, a file swapped
// for a link since it was listed, and one of the kernel's own files (it says it is empty and
// reads on) are passed over.
std::expected<OneFileCopy, MoveFailure> copy_one_file(int from, int to, const std::string& name) {
  // The source is opened before the target is made, so an entry passed over here leaves no empty
  // file behind. ELOOP is the error for a link met where none may be followed; other errors end
  // the whole copy.
  auto source = platform::open_regular_file_at(from, name);
  if (!source) {
    if (source.error().not_regular || source.error().error_number == ELOOP) return OneFileCopy::passed_over;
    return std::unexpected(copy_system_failure(source.error().error_number));
  }
  // Readable by this user alone while it fills; the source's mode is set after the data. Creation
  // never opens an existing file: where capitals do not count, `Readme` and `README` from one
  // source folder meet here as EEXIST.
  auto target = platform::create_new_file_at(to, name, 0600);
  if (!target) {
    return std::unexpected(failure(target.error() == EEXIST ? Kind::already_exists : Kind::system,
                                   platform::os_error_text(target.error())));
  }
  auto copied = platform::copy_file_prefix(source->file.fd(), target->fd(), source->size);
  // Only a file of size 0 can match, so nothing was copied for it. The target already exists by
  // now and has to be closed and removed again; an ordinary empty file reads nothing more and is
  // kept.
  if (copied && is_kernel_file(*source)) {
    target->reset();
    (void)platform::remove_file_at(to, name);
    return OneFileCopy::passed_over;
  }
  if (copied) (void)platform::set_file_mode(target->fd(), source->mode);  // a failure is ignored
  // Closed before either result is looked at, because closing can report a write that failed late.
  // An error from the copying itself goes first. The partly written target is left for
  // `copy_folder_in`, which removes the whole staging tree.
  const int closed = target->close();
  if (!copied) return std::unexpected(failure(Kind::system, copied.error()));
  if (closed != 0) return std::unexpected(copy_system_failure(closed));
  return OneFileCopy::copied;
}

// Puts the path in front of the system's text, as in `docs/a.txt: Permission denied`. For a name
// clash that text is replaced, since "file exists" would puzzle a person who knows the new place
// was empty.
MoveFailure label_copy_error(const std::string& relative, const MoveFailure& error) {
  if (error.kind == Kind::already_exists) {
    return failure(Kind::already_exists,
                   relative + ": another file or folder with the same name is already in the copy (names "
                              "that differ only in capitals or accents count as the same on this disk)");
  }
  return failure(error.kind, relative + ": " + error.text);
}

// Both sides are paths relative to the copied folder, the form `check_left_out` answers.
// `copy_tree` asks this for files only, so an entry naming a folder would have no effect.
bool is_left_out(const fs::path& relative, const std::vector<fs::path>& left_out) {
  for (const fs::path& entry : left_out) {
    if (same_components(entry, relative)) return true;
  }
  return false;
}

// "a/b/c" -> ("a/b", "c"); "c" -> ("", "c").
std::pair<std::string, std::string> split_last_name(const std::string& relative) {
  const std::size_t slash = relative.rfind('/');
  if (slash == std::string::npos) return {"", relative};
  return {relative.substr(0, slash), relative.substr(slash + 1)};
}

// The tree of the open folder `source` into the open folder `target`, one folder at a time from an
// explicit stack of paths below both. Each folder is opened from `source` by descriptor without
// following any link, so a folder swapped for a link after it was listed is not entered and
// nothing outside the tree is read. Links, pipes, sockets and devices are not copied.
std::expected<void, MoveFailure> copy_tree(int source, int target, const std::vector<fs::path>& left_out) {
  struct Pending {
    std::string below;  // "/" between names; empty for the top
    fs::path relative;
  };
  // A folder's children are pushed only after its own target folder was made, so the parent is
  // there whenever a child is popped. Pending folders are held as paths, not open handles, which
  // keeps the number of open descriptors small however deep or wide the tree is.
  std::vector<Pending> stack{{"", {}}};
  while (!stack.empty()) {
    Pending folder = std::move(stack.back());
    stack.pop_back();
    auto from = platform::open_folder_beneath(source, folder.below, false);
    if (!from) {
      // Not a folder any more: swapped for a link or a file since its parent was listed.
      const auto kind = from.error().kind;
      // Skipped before its target is made, so no empty folder appears in the copy. The top folder
      // is the exception: if it cannot be opened there is nothing to copy, and that is a failure.
      if (!folder.below.empty() && (kind == platform::BeneathFailure::Link ||
                                    kind == platform::BeneathFailure::NotFolder ||
                                    kind == platform::BeneathFailure::Missing)) {
        continue;
      }
      return std::unexpected(failure(Kind::system, std::move(from.error().message)));
    }
    auto to = [&]() -> std::expected<platform::FileHandle, MoveFailure> {
      auto opened = [](std::expected<platform::FileHandle, platform::BeneathError> handle)
          -> std::expected<platform::FileHandle, MoveFailure> {
        if (!handle) return std::unexpected(failure(Kind::system, std::move(handle.error().message)));
        return std::move(*handle);
      };
      // The top's target is the staging folder itself, which exists already and is only opened.
      // Each deeper folder is made new inside its parent: for `a/b/c`, `a/b` is opened and `c` is
      // made in it.
      if (folder.below.empty()) return opened(platform::open_folder_beneath(target, "", false));
      // Folders get this user's default rights, not their sources'.
      const auto [parent, last] = split_last_name(folder.below);
      auto holder = opened(platform::open_folder_beneath(target, parent, false));
      if (!holder) return holder;
      if (auto made = platform::make_folder_at(holder->fd(), last); !made) {
        const int code = made.error();
        return std::unexpected(label_copy_error(platform::path_text_lossy(folder.relative),
                                                failure(code == EEXIST ? Kind::already_exists : Kind::system,
                                                        platform::os_error_text(code))));
      }
      return opened(platform::open_folder_beneath(holder->fd(), last, false));
    }();
    if (!to) return std::unexpected(std::move(to.error()));
    auto entries = platform::list_folder_at(from->fd());
    if (!entries) return std::unexpected(copy_system_failure(entries.error()));
    reached_bring_in_step(15);
    for (const platform::ListedEntry& entry : *entries) {
      const fs::path relative = folder.relative / entry.name;
      if (entry.kind == platform::EntryKind::Folder) {
        // `below` is the text used to open the folder from the top (`docs`, then `docs/img`);
        // `relative` is the same place as a path, for the left-out test and for messages.
        stack.push_back({folder.below.empty() ? entry.name : folder.below + "/" + entry.name, relative});
        continue;
      }
      // Links and special files end here, being neither folder nor file in the listing.
      if (entry.kind != platform::EntryKind::File || is_left_out(relative, left_out)) continue;
      auto copied = copy_one_file(from->fd(), to->fd(), entry.name);
      if (!copied) {
        const std::string shown = platform::path_text_lossy(relative);
        // A clash gets the longer explanation and no `file` or `why`. Other failures carry both
        // parts as well as the joined text: file `docs/a.txt`, why `Permission denied`.
        if (copied.error().kind == Kind::already_exists) return std::unexpected(label_copy_error(shown, copied.error()));
        MoveFailure one = failure(copied.error().kind, shown + ": " + copied.error().text);
        one.file = shown;
        one.why = copied.error().text;
        return std::unexpected(std::move(one));
      }
    }
  }
  return {};
}

// The folder at `path` opened without following a link at its last name (the folders above it
// are the caller's choice and followed).
std::expected<platform::FileHandle, platform::BeneathError> open_folder_unfollowed(const fs::path& path) {
  // A trailing slash leaves an empty last name, so `/home/docs/` is first cut to `/home/docs`.
  // Without this the last name could not be opened apart from its parent, and a link there would
  // go unnoticed. The root has no last name and is opened directly; a bare `docs` is looked up in
  // the current folder.
  fs::path plain = path.lexically_normal();
  if (!plain.has_filename() && plain.has_parent_path() && plain != plain.root_path()) plain = plain.parent_path();
  if (!plain.has_filename()) return platform::open_folder(plain);
  const fs::path above = plain.has_parent_path() ? plain.parent_path() : fs::path(".");
  auto holder = platform::open_folder(above);
  if (!holder) return std::unexpected(std::move(holder.error()));
  return platform::open_folder_beneath(holder->fd(), plain.filename().native(), false);
}

}  // namespace

// An entry whose kind cannot be read counts as nothing there. `copy_folder_in` can use this as an
// early test because its final rename refuses to replace anything.
bool is_anything_at(const fs::path& path) {
  auto kind = platform::entry_kind(path, false);
  return kind && *kind != platform::EntryKind::Missing;
}

std::string quoted_entry(const std::string& entry) {
  std::string out = "\"";
  for (unsigned char c : entry) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char code[16];
          std::snprintf(code, sizeof code, "\\u{%x}", c);
          out += code;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

std::optional<std::string> check_left_out_form(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    bool bad = entry.empty() || entry.find('\\') != std::string::npos ||
               entry.find('\0') != std::string::npos || entry.front() == '/';
    // Runs while `start` is at most the size, so that a trailing slash counts: `a/` yields the
    // names `a` and an empty one, and is refused, as is `a//b`. Setting bit 0x20 lowers a letter's
    // case, so `C:` and `c:x` both count as drives.
    for (std::size_t start = 0; !bad && start <= entry.size();) {
      std::size_t end = entry.find('/', start);
      if (end == std::string::npos) end = entry.size();
      const std::string_view name(entry.data() + start, end - start);
      const bool drive = name.size() >= 2 && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':';
      bad = name.empty() || name == "." || name == ".." || drive;
      start = end + 1;
    }
    if (bad) return quoted_entry(entry) + " is not a file inside the folder, so it cannot be left out.";
  }
  return std::nullopt;
}

std::expected<std::vector<fs::path>, std::string> check_left_out(const fs::path& folder,
                                                                 const std::vector<std::string>& entries) {
  if (auto refusal = check_left_out_form(entries)) return std::unexpected(std::move(*refusal));
  std::vector<fs::path> out;
  for (const std::string& entry : entries) {
    fs::path relative;
    // Grows the path one name at a time and tests each step: for `a/b/c` it looks at `a`, `a/b`
    // and `a/b/c`. Testing only the full path would miss a link standing in for a folder on the
    // way.
    for (std::size_t start = 0; start <= entry.size();) {
      std::size_t end = entry.find('/', start);
      if (end == std::string::npos) end = entry.size();
      relative /= entry.substr(start, end - start);
      auto kind = platform::entry_kind(folder / relative, false);
      if (kind && *kind == platform::EntryKind::Link) {
        return std::unexpected(quoted_entry(entry) + " goes through a link, so it cannot be left out.");
      }
      start = end + 1;
    }
    // An entry with nothing on disk is accepted: it is neither link nor folder, and simply matches
    // no file during the copy.
    auto kind = platform::entry_kind(folder / relative, false);
    if (kind && *kind == platform::EntryKind::Folder) {
      return std::unexpected(quoted_entry(entry) + " is a folder: only files can be left out.");
    }
    out.push_back(std::move(relative));
  }
  return out;
}

// Climbs until a path can be made canonical, setting names aside last first, then joins them in
// reverse. If only `/home/u` exists, `/home/u/new/copy` sets aside `copy` and `new` and answers
// the canonical `/home/u` plus `new/copy`. When no name or no parent is left to climb, the path
// comes back as given.
fs::path canonical_as_far_as_exists(const fs::path& path) {
  std::vector<fs::path> aside;
  for (fs::path at = path;;) {
    if (auto canonical = platform::canonical_path(at)) {
      fs::path out = *canonical;
      for (auto it = aside.rbegin(); it != aside.rend(); ++it) out /= *it;
      return out;
    }
    const fs::path name = at.filename();
    if (name.empty() || !has_parent(at)) return path;
    aside.push_back(name);
    at = at.parent_path();
  }
}

// Success means the place is outside, despite the name. Both paths are made canonical first, so a
// link or another spelling does not hide the nesting. A copy into its own source would find its
// own staging folder there and copy that too.
std::expected<void, MoveFailure> is_inside_folder(const fs::path& folder, const fs::path& place) {
  if (is_within(canonical_as_far_as_exists(place), canonical_as_far_as_exists(folder))) {
    return std::unexpected(failure(Kind::invalid_input, "the new place is inside the folder itself"));
  }
  return {};
}

// Exactly enough space passes: `needed` equal to the free bytes gives no refusal.
std::optional<std::string> check_copy_space(std::uint64_t needed, const fs::path& folder) {
  auto free = platform::free_disk_space(folder);
  if (!free || *free >= needed) return std::nullopt;
  return "There is not enough space on this computer: the copy needs " + std::to_string(needed) +
         " bytes and " + std::to_string(*free) + " are free.";
}

bool is_kernel_file(const platform::OpenRegularFile& file) {
  // The size is tested first, so a file that says it has content is not read here.
  return file.size == 0 && platform::reads_past(file.file.fd(), 0);
}

std::string unfinished_copy_marker_text() {
  return "Tavlen was copying a folder here and stopped. It is safe to delete this folder.\n";
}

std::optional<std::uint64_t> staging_folder_process(std::string_view name) {
  // ".{name}.partial-{pid}-{time}-{counter}": three runs of digits after the last ".partial-".
  constexpr std::string_view kPartial = ".partial-";
  // Searched from the end, because the copied folder's own name may contain ".partial-" too:
  // `.a.partial-b.partial-42-1700-0` gives 42. A match at position 0 means no name stands before
  // it, and is refused.
  const std::size_t at = name.rfind(kPartial);
  if (!name.starts_with('.') || at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view numbers = name.substr(at + kPartial.size());
  std::uint64_t values[3] = {};
  for (int i = 0; i < 3; ++i) {
    std::size_t digits = 0;
    while (digits < numbers.size() && numbers[digits] >= '0' && numbers[digits] <= '9') ++digits;
    // At most 19 digits: the largest such number is below 2^64, so the sum in the next step cannot
    // overflow.
    if (digits == 0 || digits > 19) return std::nullopt;
    for (char c : numbers.substr(0, digits)) values[i] = values[i] * 10 + static_cast<std::uint64_t>(c - '0');
    numbers.remove_prefix(digits);
    if (i < 2) {
      if (!numbers.starts_with('-')) return std::nullopt;
      numbers.remove_prefix(1);
    }
  }
  // The time and counter are read only to prove the shape. Anything after the third number makes
  // it some other name.
  if (!numbers.empty()) return std::nullopt;
  return values[0];
}

std::expected<void, MoveFailure> copy_folder_in(const fs::path& folder, const fs::path& place,
                                                const std::vector<fs::path>& left_out) {
  // The tests down to the opening of the parent create nothing, so a refusal here needs no
  // cleaning up.
  if (platform::is_link(folder)) return std::unexpected(failure(Kind::invalid_input, "the folder is a link, not a folder"));
  if (auto inside = is_inside_folder(folder, place); !inside) return inside;
  if (is_anything_at(place)) return std::unexpected(failure(Kind::already_exists, "something is already there"));
  if (!has_parent(place) || place.filename().empty()) {
    return std::unexpected(failure(Kind::invalid_input, "no place to copy to"));
  }
  const std::string name = platform::path_text_lossy(place.filename());
  const std::string time = std::to_string(unix_ns_now());
  // Opened once and used for making, renaming and removing the staging folder, so all three act on
  // the same folder even if its path is changed meanwhile. Being in the same parent also lets the
  // rename put the copy in place without moving data.
  auto parent = platform::open_folder(place.parent_path());
  if (!parent) return std::unexpected(failure(Kind::system, std::move(parent.error().message)));
  std::string staging;
  // Only a name already taken leads to another try, with the next counter value; any other error
  // ends the copy at once, and so do 16 taken names. A name looks like
  // `.docs.partial-4242-1700000000000000000-0`, from which `staging_folder_process` reads 4242.
  for (int attempt = 0;; ++attempt) {
    if (attempt == 16) return std::unexpected(failure(Kind::already_exists, "could not make a place to copy into"));
    const std::uint64_t counter = staging_counter.fetch_add(1);
    std::string candidate = "." + name + ".partial-" + std::to_string(platform::this_process_id()) + "-" + time +
                            "-" + std::to_string(counter);
    auto made = platform::make_folder_at(parent->fd(), candidate);
    if (made) {
      staging = std::move(candidate);
      break;
    }
    if (made.error() != EEXIST) return std::unexpected(copy_system_failure(made.error()));
  }
  // The steps that need undoing sit in one lambda: each early return ends at the single removal
  // below, after the handles opened inside are closed.
  auto filled = [&]() -> std::expected<void, MoveFailure> {
    auto into = platform::open_folder_beneath(parent->fd(), staging, false);
    if (!into) return std::unexpected(failure(Kind::system, std::move(into.error().message)));
    if (auto written = base::write_file_atomically_at(into->fd(), kUnfinishedCopyMarker, unfinished_copy_marker_text());
        !written) {
      return std::unexpected(failure(Kind::system, written.error()));
    }
    reached_bring_in_step(11);
    auto source = open_folder_unfollowed(folder);
    if (!source) return std::unexpected(failure(Kind::system, std::move(source.error().message)));
    if (auto copied = copy_tree(source->fd(), into->fd(), left_out); !copied) return copied;
    reached_bring_in_step(12);
    // Has to go before the rename, or the finished folder would appear at its place still holding
    // the marker.
    if (auto removed = platform::remove_file_at(into->fd(), kUnfinishedCopyMarker); !removed) {
      return std::unexpected(copy_system_failure(removed.error()));
    }
    reached_bring_in_step(13);
    // Catches something that came to stand at the place after the first test: the rename then
    // fails as `already_exists` and leaves it untouched. The name is given in its native form,
    // since the text form used for the staging name may have lost bytes.
    if (auto renamed = platform::rename_no_replace_at(parent->fd(), staging, parent->fd(), place.filename().native());
        !renamed) {
      return std::unexpected(failure(renamed.error().kind == platform::RenameFailure::Exists ? Kind::already_exists
                                                                                               : Kind::system,
                                     renamed.error().message));
    }
    reached_bring_in_step(14);
    return {};
  }();
  // An error from this removal is dropped, so the caller hears why the copy failed.
  if (!filled) (void)platform::remove_tree_at(parent->fd(), staging);
  return filled;
}

}  // namespace tavlen::bring_in
