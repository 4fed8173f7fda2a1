/*
 * Copies files and folders into a channel and back out, and gathers the markdown notes under a
 * path. An import writes a temporary file in the destination folder and renames it to the first
 * free name, so nothing there is replaced; an export renames over an existing file instead. Folder
 * copies in both directions walk an explicit stack of open folders and reach children by name from
 * the parent's descriptor. One summary is passed by reference down the import path and collects
 * the counts, while an export stops at its first error.
 */
#include "notes/import_export.h"

#include <cerrno>
#include <system_error>

#include "base/atomic_writer.h"
#include "base/unicode_text.h"
#include "core/log_pseudonym.h"
#include "notes/note_file_writer.h"
#include "platform/beneath.h"
#include "platform/file_copy.h"
#include "platform/links.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/rename.h"
#include "platform/utf8.h"
#include "platform/walk.h"
#include "vaults/channel_paths.h"
#include "vaults/ignored_folder_names.h"
#include "workspaces/workspace_folder.h"

namespace tavlen::notes {
namespace fs = std::filesystem;
namespace {

constexpr int kLastCandidate = 10'000;

// "/a/b/" gives "a/b" and "///" gives "", which join_rel takes as the channel's root. The result
// is a view into the caller's text.
std::string_view strip_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// The position of the dot that starts the extension, or npos (a leading dot starts none).
std::size_t extension_dot(std::string_view name) {
  // "a.tar.gz" gives 5, the last dot. "a." gives 1, which leaves an empty extension after the dot.
  std::size_t dot = name.rfind('.');
  return dot == 0 ? std::string_view::npos : dot;
}

// An empty parent is the channel's root, so the result then starts with the name itself and not
// with a "/".
std::string join_rel(std::string_view parent, std::string_view name) {
  return parent.empty() ? std::string(name) : std::string(parent) + "/" + std::string(name);
}

// A name the channel can hold and the page can name again.
bool addressable_name(std::string_view name) {
  return platform::is_valid_utf8(name) && name.find('\\') == std::string_view::npos;
}

// "note.md" with n = 3 gives "note 3.md". A folder's dot starts no extension, so the folder "v1.2"
// with n = 2 gives "v1.2 2".
std::string candidate_name(std::string_view name, bool folder, int n) {
  if (n == 1) return std::string(name);
  std::size_t dot = folder ? std::string_view::npos : extension_dot(name);
  std::string_view stem = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  return std::string(stem) + " " + std::to_string(n) + std::string(extension);
}

// Tries the plain name, then "{stem} {n}{ext}" for n = 2 .. 10000, in the open folder of `dest`:
// `claim` makes the candidate its own (a no-replace rename or a new folder) and answers false when
// something is there already. Answers the claimed candidate's channel-relative path.
template <class Claim>
std::expected<std::string, std::string> free_import_name(const fs::path& root, std::string_view dest,
                                                         std::string_view name, bool folder, Claim&& claim) {
  for (int n = 1; n <= kLastCandidate; ++n) {
    const std::string candidate = candidate_name(name, folder, n);
    const std::string rel = join_rel(dest, candidate);
    // Checked before the claim, because the claim already changes the folder. A refused path or a
    // failed claim ends the search with its error; only a claim that answers false moves on to the
    // next number.
    if (auto checked = vaults::check_channel_path(root, rel); !checked) return std::unexpected(std::move(checked.error()));
    std::expected<bool, std::string> taken = claim(candidate);
    if (!taken) return std::unexpected(std::move(taken.error()));
    if (*taken) return rel;
  }
  return std::unexpected(std::string("could not find a free name"));
}

// The channel folder `rel` opened by descriptor from the root, made with its missing parents.
std::expected<platform::FileHandle, std::string> open_channel_folder(const fs::path& root, std::string_view rel) {
  // The check comes before the open because opening with `true` makes missing folders, and a
  // refused path must not leave any behind.
  if (auto checked = vaults::check_channel_path(root, rel); !checked) return std::unexpected(std::move(checked.error()));
  auto base = platform::open_folder(root);
  if (!base) return std::unexpected(std::move(base.error().message));
  if (rel.empty()) return std::move(*base);
  auto folder = platform::open_folder_beneath(base->fd(), rel, true);
  if (!folder) {
    // A link on the way gets the channel's own wording; other failures keep the message that came
    // with them.
    if (folder.error().kind == platform::BeneathFailure::Link) return std::unexpected(std::string(vaults::kLinkRefused));
    return std::unexpected(std::move(folder.error().message));
  }
  return std::move(*folder);
}

// Streams the open file `source` into the open channel folder `dest_folder` (channel-relative
// `dest`) under the first free candidate of `name`.
std::expected<std::string, std::string> import_into(const fs::path& root, int dest_folder, std::string_view dest,
                                                    int source, std::string_view name, ImportSummary& summary) {
  // Refused before the temporary file exists, so there is nothing to remove on this way out.
  if (!addressable_name(name)) return std::unexpected(std::string(vaults::kUnaddressableName));
  // Made in the destination folder itself, so the rename that claims the name stays within one
  // folder and the content appears under that name only when complete.
  auto temp = base::create_temp_file_at(dest_folder);
  if (!temp) return std::unexpected(std::move(temp.error()));
  auto copied = platform::copy_file_contents(source, temp->file.fd());
  // Closed before the rename even when the copy failed, and the result is kept, since some write
  // errors are reported only at close.
  const int closed = temp->file.close();
  // Called on the spot: each failure after the temporary file was made ends up in `chosen`, so the
  // one removal below covers them all.
  auto chosen = [&]() -> std::expected<std::string, std::string> {
    if (!copied) return std::unexpected(std::move(copied.error()));
    if (closed != 0) return std::unexpected(platform::os_error_text(closed));
    return free_import_name(root, dest, name, false, [&](const std::string& candidate) -> std::expected<bool, std::string> {
      auto there = platform::entry_status_at(dest_folder, candidate);
      if (!there) return std::unexpected(std::move(there.error()));
      if (there->kind != platform::EntryKind::Missing) return false;
      // Something may take the name after the status check above. The rename then fails with
      // Exists instead of replacing it, and the answer false sends the search to the next number.
      auto moved = platform::rename_no_replace_at(dest_folder, temp->name, dest_folder, candidate);
      if (moved) return true;
      if (moved.error().kind == platform::RenameFailure::Exists) return false;
      return std::unexpected(std::move(moved.error().message));
    });
  }();
  if (!chosen) {
    (void)platform::remove_file_at(dest_folder, temp->name);
    return chosen;
  }
  // Counted only once the file has its final name, so a failed copy does not raise the number.
  ++summary.files;
  return chosen;
}

// One folder level of a walk with an explicit stack: the open source folder, its listing and how
// far the walk has come in it.
struct CopyLevel {
  // Stays open while the level is on the stack, because children are opened relative to it. The
  // number of open descriptors therefore grows with the depth of the tree.
  platform::FileHandle source;
  std::vector<platform::ListedEntry> entries;
  // Index of the entry to handle next; when it equals the size of `entries`, the level is finished
  // and popped.
  std::size_t next = 0;
};

std::expected<CopyLevel, std::string> list_level(platform::FileHandle source) {
  auto entries = platform::list_folder_at(source.fd());
  if (!entries) return std::unexpected(platform::os_error_text(entries.error()));
  return CopyLevel{std::move(source), std::move(*entries), 0};
}

// A source folder paired with the channel folder it is copied into. `target` and `rel` must name
// the same folder: the descriptor does the work, the path serves the checks and the answers.
struct ImportLevel {
  CopyLevel level;
  platform::FileHandle target;
  std::string rel;
};

// Walks depth first. A file that cannot be copied is counted as skipped and the walk goes on, but
// a folder that is refused or cannot be opened or listed ends the copy with an error, leaving what
// was written before it.
std::expected<void, std::string> copy_open_folder_into(const fs::path& root, std::string_view rel,
                                                       platform::FileHandle source, ImportSummary& summary) {
  auto target = open_channel_folder(root, rel);
  if (!target) return std::unexpected(std::move(target.error()));
  auto top = list_level(std::move(source));
  if (!top) return std::unexpected(std::move(top.error()));
  std::vector<ImportLevel> stack;
  stack.push_back({std::move(*top), std::move(*target), std::string(strip_slashes(rel))});
  while (!stack.empty()) {
    ImportLevel& at = stack.back();
    if (at.level.next == at.level.entries.size()) {
      stack.pop_back();
      continue;
    }
    // `next` moves on before the entry is handled, so no `continue` below can meet the same entry
    // twice.
    const platform::ListedEntry& entry = at.level.entries[at.level.next++];
    // The converted name serves the checks and the channel side. Opening the source still needs
    // the raw `entry.name`, since the conversion can change bytes.
    const std::string name = platform::lossy_utf8(entry.name);
    if (vaults::is_ignored_dir_name(name) || entry.kind == platform::EntryKind::Link ||
        name.find('\\') != std::string::npos) {
      ++summary.skipped;
      continue;
    }
    if (entry.kind == platform::EntryKind::Folder) {
      std::string child_rel = join_rel(at.rel, name);
      // Checked before the next call makes the folder in the channel.
      if (auto checked = vaults::check_channel_path(root, child_rel); !checked)
        return std::unexpected(std::move(checked.error()));
      auto child_target = platform::open_folder_beneath(at.target.fd(), name, true);
      if (!child_target) return std::unexpected(std::move(child_target.error().message));
      auto child_source = platform::open_folder_beneath(at.level.source.fd(), entry.name, false);
      if (!child_source) return std::unexpected(std::move(child_source.error().message));
      auto child = list_level(std::move(*child_source));
      if (!child) return std::unexpected(std::move(child.error()));
      // The push may move the stack's storage, which leaves `at` dangling. The child is therefore
      // complete before this line and the loop starts over right after it.
      stack.push_back({std::move(*child), std::move(*child_target), std::move(child_rel)});
      continue;
    }
    if (entry.kind != platform::EntryKind::File) {  // a device, pipe or socket is never read
      ++summary.skipped;
      continue;
    }
    // The name goes through import_file_name, so "a.TXT" arrives as "a.md", or as "a 2.md" when
    // that is taken. A failure to open or to copy costs one skip, not the walk.
    auto file = platform::open_for_reading_at(at.level.source.fd(), entry.name);
    if (!file || !import_into(root, at.target.fd(), at.rel, file->fd(), import_file_name(name), summary))
      ++summary.skipped;
  }
  return {};
}

// A source named by its full path, opened with every link on the way resolved.
std::expected<platform::FileHandle, std::string> open_source_file(const fs::path& source) {
  // The canonical path may end in the name of a link's target, so callers take the copy's name
  // from the path as given and not from here.
  auto canonical = platform::canonical_path(source);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  auto folder = platform::open_folder(canonical->parent_path());
  if (!folder) return std::unexpected(std::move(folder.error().message));
  auto file = platform::open_for_reading_at(folder->fd(), canonical->filename().native());
  if (!file) return std::unexpected(platform::os_error_text(file.error()));
  return std::move(*file);
}

// The source's own name: its last component, trailing separators and "." left out.
std::string source_name(const fs::path& source) {
  return vaults::normalize_lexically(source).filename().native();
}

std::expected<void, std::string> import_folder(const fs::path& root, std::string_view dest, const fs::path& source,
                                               ImportSummary& summary) {
  // The refusals on the name and on copying a folder into itself come first, before
  // open_channel_folder can make any missing destination folder.
  const std::string name = source_name(source);
  if (!addressable_name(name) || name.empty() || vaults::is_ignored_dir_name(name))
    return std::unexpected(std::string("passed over"));
  // With the destination inside the source, the walk could list the very folders it is making.
  if (workspaces::is_within_folder(source, dest.empty() ? root : root / std::string(dest)))
    return std::unexpected(std::string(kCopyIntoItselfRefused));
  if (auto there = check_channel_root(root); !there) return there;
  auto opened = platform::open_folder(source);
  if (!opened) return std::unexpected(std::move(opened.error().message));
  auto dest_folder = open_channel_folder(root, dest);
  if (!dest_folder) return std::unexpected(std::move(dest_folder.error()));
  // Making the folder is the claim: EEXIST means the name is taken, so importing "Docs" beside an
  // existing "Docs" makes "Docs 2".
  auto chosen = free_import_name(root, dest, name, true, [&](const std::string& candidate) -> std::expected<bool, std::string> {
    auto made = platform::make_folder_at(dest_folder->fd(), candidate);
    if (made) return true;
    if (made.error() == EEXIST) return false;
    return std::unexpected(platform::os_error_text(made.error()));
  });
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  // Whatever the copy wrote before a failure stays, counted in `files`.
  if (auto copied = copy_open_folder_into(root, *chosen, std::move(*opened), summary); !copied) return copied;
  // Reached only after the whole copy succeeded. The list gets the top folder alone; the files in
  // it show up just in the `files` count.
  summary.imported.push_back(std::move(*chosen));
  return {};
}

}  // namespace

// "Plan.TXT" and "Plan.markdown" both become "Plan.md", while "photo.PNG" keeps its name and case.
// ".md" has no extension by extension_dot and is returned as it is.
std::string import_file_name(std::string_view name) {
  std::size_t dot = extension_dot(name);
  if (dot == std::string_view::npos) return std::string(name);
  const std::string extension = base::lower_case(name.substr(dot + 1));
  if (extension != "md" && extension != "txt" && extension != "markdown") return std::string(name);
  return std::string(name.substr(0, dot)) + ".md";
}

std::expected<std::string, std::string> import_file(const fs::path& root, std::string_view dest, const fs::path& source,
                                                    std::string_view name, ImportSummary& summary) {
  dest = strip_slashes(dest);
  // The source is opened before the destination, so an unreadable source fails before any missing
  // channel folder is made.
  auto file = open_source_file(source);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto there = check_channel_root(root); !there) return std::unexpected(std::move(there.error()));
  auto folder = open_channel_folder(root, dest);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return import_into(root, folder->fd(), dest, file->fd(), name, summary);
}

std::expected<ImportSummary, std::string> import_paths_into(const fs::path& root, std::string_view dest,
                                                            const std::vector<std::string>& sources) {
  // The names as the resolver reads them too, so that a "\" cannot hide an ignored folder.
  std::string names(dest);
  // A failed check is not reported here: `names` then keeps the text of `dest`, and the path is
  // checked again when a source is copied.
  if (auto checked = vaults::check_channel_path(root, dest)) {
    if (auto inside = vaults::path_in_channel(*checked, root)) names = std::move(*inside);
  }
  // Both spellings are tested, and a hit refuses the whole call. Past this point a failing source
  // only adds to `skipped`, and the rest still get their turn.
  if (is_inside_ignored_dir(root, dest) || is_inside_ignored_dir(root, names))
    return std::unexpected(core::isolate_text(dest) + " is inside a folder the app leaves alone, so it was not changed.");
  dest = strip_slashes(dest);
  ImportSummary summary;
  for (const std::string& text : sources) {
    const fs::path source(text);
    auto kind = platform::entry_kind(source, true);
    if (!kind || *kind == platform::EntryKind::Missing) {
      ++summary.skipped;
    } else if (*kind == platform::EntryKind::Folder) {
      if (!import_folder(root, dest, source, summary)) ++summary.skipped;
    } else if (*kind == platform::EntryKind::File) {
      const std::string name = source_name(source);
      // Starts out as a failure, so a name that is passed over takes the same branch as a copy
      // that failed.
      std::expected<std::string, std::string> copied = std::unexpected(std::string("passed over"));
      if (addressable_name(name) && !vaults::is_ignored_dir_name(name))
        copied = import_file(root, dest, source, import_file_name(name), summary);
      if (copied) {
        // This is the path actually claimed: "a.txt" sent to "notes" may be listed as "notes/a
        // 2.md".
        summary.imported.push_back(std::move(*copied));
      } else {
        ++summary.skipped;
      }
    } else {
      ++summary.skipped;
    }
  }
  return summary;
}

// Appends to `list` without clearing it, so several calls can gather into one. A path whose kind
// cannot be read adds nothing.
void collect_markdown_notes(const fs::path& path, std::vector<fs::path>& list) {
  const auto is_note = [](std::string_view name) {
    // Letter case counts: "a.md" is a note, "A.MD" and ".md" are not.
    std::size_t dot = extension_dot(name);
    return dot != std::string_view::npos && name.substr(dot + 1) == "md";
  };
  auto kind = platform::entry_kind(path, true);
  if (!kind) return;
  if (*kind == platform::EntryKind::Folder) {
    platform::walk_folder(path, {}, [&](const platform::WalkEntry& entry) {
      if (entry.kind == platform::EntryKind::File && is_note(entry.name)) list.push_back(entry.path);
      return platform::WalkStep::Continue;
    });
  } else if (*kind == platform::EntryKind::File && is_note(path.filename().native())) {
    list.push_back(path);
  }
}

namespace {

// Streams the open file `source` to `dest`, replacing a file there: a temporary file beside it,
// renamed over it, so a failed copy leaves the old file whole.
std::expected<void, std::string> copy_out_file(int source, const fs::path& dest) {
  auto temp = base::create_temp_file(dest.parent_path());
  if (!temp) return std::unexpected(std::move(temp.error()));
  auto copied = platform::copy_file_contents(source, temp->file.fd());
  const int closed = temp->file.close();
  // Starts as success, and exactly one branch below decides it. The rename runs only after both
  // the copy and the close went well.
  std::expected<void, std::string> done;
  if (!copied) {
    done = std::unexpected(std::move(copied.error()));
  } else if (closed != 0) {
    done = std::unexpected(platform::os_error_text(closed));
  } else {
    done = base::rename_temp_over(temp->path, dest);
  }
  if (!done) {
    // The error code keeps a failed removal from throwing, and the caller still gets the error
    // that stopped the copy.
    std::error_code ignored;
    fs::remove(temp->path, ignored);
  }
  return done;
}

std::expected<void, std::string> create_folder_path(const fs::path& folder) {
  std::error_code ec;
  // A folder that is already there is no error, so an export can go into an existing tree.
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  return {};
}

// The target is a plain path here, not a descriptor as in ImportLevel, because the files are
// placed by path through copy_out_file.
struct ExportLevel {
  CopyLevel level;
  fs::path target;
};

// The first failure ends the export, and what was written before it stays. Folders already in the
// target are reused and files of the same name replaced, so a second export merges into the first.
std::expected<void, std::string> export_open_folder(platform::FileHandle source, const fs::path& target) {
  if (auto made = create_folder_path(target); !made) return made;
  auto top = list_level(std::move(source));
  if (!top) return std::unexpected(std::move(top.error()));
  std::vector<ExportLevel> stack;
  stack.push_back({std::move(*top), target});
  while (!stack.empty()) {
    ExportLevel& at = stack.back();
    if (at.level.next == at.level.entries.size()) {
      stack.pop_back();
      continue;
    }
    const platform::ListedEntry& entry = at.level.entries[at.level.next++];
    const std::string name = platform::lossy_utf8(entry.name);
    // The name is tested before the kind, so a file with an ignored name is left out too, without
    // being counted or reported.
    if (vaults::is_ignored_dir_name(name) || entry.kind == platform::EntryKind::Link) continue;
    const fs::path out = at.target / name;
    if (entry.kind == platform::EntryKind::Folder) {
      // Opened before the target folder is made, so a source folder that cannot be opened leaves
      // no empty folder behind.
      auto child_source = platform::open_folder_beneath(at.level.source.fd(), entry.name, false);
      if (!child_source) return std::unexpected(std::move(child_source.error().message));
      if (auto made = create_folder_path(out); !made) return made;
      auto child = list_level(std::move(*child_source));
      if (!child) return std::unexpected(std::move(child.error()));
      // `at` and `entry` may dangle after this push, so nothing may use them before the loop takes
      // the top again.
      stack.push_back({std::move(*child), out});
      continue;
    }
    if (entry.kind != platform::EntryKind::File) continue;  // a device, pipe or socket is never read
    auto file = platform::open_for_reading_at(at.level.source.fd(), entry.name);
    if (!file) return std::unexpected(platform::os_error_text(file.error()));
    if (auto copied = copy_out_file(file->fd(), out); !copied) return copied;
  }
  return {};
}

}  // namespace

// An empty `rel` exports the whole channel. For a file `dest` is the full path of the copy; for a
// folder it is the parent: "docs" to "/out" lands in "/out/docs".
std::expected<void, std::string> export_from_channel(const fs::path& root, std::string_view rel, const fs::path& dest) {
  fs::path source = root;
  if (!rel.empty()) {
    auto resolved = vaults::resolve_in_channel(root, rel);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    source = std::move(*resolved);
  }
  auto kind = platform::entry_kind(source, true);
  if (!kind || *kind == platform::EntryKind::Missing)
    return std::unexpected(std::string("source path does not exist"));
  if (workspaces::is_within_folder(source, dest)) return std::unexpected(std::string(kCopyIntoItselfRefused));
  // The source reached by descriptor from the root, so no link inside the channel is followed.
  platform::FileHandle opened;
  // This first answer, read by path, stands only for the root. For any other entry the status
  // found through the descriptor replaces it below.
  bool folder = *kind == platform::EntryKind::Folder;
  if (rel.empty()) {
    auto top = platform::open_folder(root);
    if (!top) return std::unexpected(std::move(top.error().message));
    opened = std::move(*top);
  } else {
    auto entry = vaults::open_channel_entry(root, rel);
    if (!entry) {
      if (entry.error().kind == vaults::ChannelEntryError::Kind::missing)
        return std::unexpected(std::string("source path does not exist"));
      return std::unexpected(std::move(entry.error().text));
    }
    if (entry->status.kind == platform::EntryKind::Missing)
      return std::unexpected(std::string("source path does not exist"));
    // Decides anew between file and folder, so the way the entry is opened and copied follows what
    // was found beneath the root.
    folder = entry->status.kind == platform::EntryKind::Folder;
    if (folder) {
      auto below = platform::open_folder_beneath(entry->folder.fd(), entry->name, false);
      if (!below) return std::unexpected(std::move(below.error().message));
      opened = std::move(*below);
    } else {
      auto file = platform::open_for_reading_at(entry->folder.fd(), entry->name);
      if (!file) return std::unexpected(platform::os_error_text(file.error()));
      opened = std::move(*file);
    }
  }
  if (!folder) {
    if (auto made = create_folder_path(dest.parent_path()); !made) return made;
    return copy_out_file(opened.fd(), dest);
  }
  const fs::path named = vaults::normalize_lexically(source);
  std::string name = named.filename().native();
  // A last component that is empty or not valid UTF-8 gives no usable folder name, so the copy
  // goes to "export" under `dest`.
  if (name.empty() || !platform::is_valid_utf8(name)) name = "export";
  return export_open_folder(std::move(opened), dest / name);
}

}  // namespace tavlen::notes
