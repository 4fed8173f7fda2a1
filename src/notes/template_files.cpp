/*
 * Decides where a template's files may go in a channel folder and puts them there without
 * replacing an entry that exists. A path is first judged as text, then template_target resolves it
 * against the disk; after that create_template_folders and write_template_file walk down from the
 * root again by descriptor and do the writing. Both record what they make in a TemplateUndo, whose
 * root must be the folder the path was resolved against. The single-file and whole-set calls pass
 * that record to undo_template_writes when a step fails, and the whole-set call checks all its
 * files before the first write.
 */
#include "notes/template_files.h"

#include <cerrno>
#include <unordered_map>

#include "base/md_extension.h"
#include "base/atomic_writer.h"
#include "base/unicode_text.h"
#include "core/log.h"
#include "platform/beneath.h"
#include "platform/links.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/rename.h"
#include "vaults/channel_paths.h"
#include "workspaces/channel_folder_names.h"

namespace tavlen::notes {
namespace fs = std::filesystem;
namespace {

// Counted in Unicode scalars, not bytes: 240 two-byte letters take 480 bytes and still meet this
// limit.
constexpr std::size_t kMaxPathPoints = 240;
// The file name counts as a segment: a/b/c/d/e/f/g/h.md has eight and passes, one more folder is
// refused.
constexpr std::size_t kMaxSegments = 8;
constexpr std::string_view kAlreadyThere = "something is already there, and the template overwrites nothing";

// Keeps empty pieces: "a//b.md" gives "a", "", "b.md", which is how refuse_segment gets to see
// doubled and trailing slashes. The result has at least one piece, so callers may use front() and
// back() unchecked. The views point into the text of `path` and must not outlive it.
std::vector<std::string_view> split_at_slash(std::string_view path) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    std::size_t end = path.find('/', start);
    out.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// The empty test comes first because front() and back() below need a character. Dot segments are
// tested before hidden ones so that ".." gets its own message.
std::optional<std::string_view> refuse_segment(std::string_view segment, bool first) {
  if (segment.empty()) return "empty segment";
  if (segment == "." || segment == "..") return "dot segment";
  // The exception holds for the first segment only, in this exact spelling:
  // "notes/.obsidian/app.json" is refused as hidden.
  if (segment.front() == '.' && !(first && segment == ".obsidian")) return "hidden segment";
  // Windows drops trailing dots and spaces, so "a.md." would land on "a.md" there.
  if (segment.back() == ' ' || segment.back() == '.') return "segment ends with a dot or a space";
  if (workspaces::is_reserved_windows_name(segment)) return "reserved name";
  return std::nullopt;
}

std::string quoted_refusal(std::string_view path, std::string_view why) {
  return "the template may not write " + std::string(path) + ": " + std::string(why);
}

// The folder part of a validated template path ("" for a file at the top) and its file name.
std::pair<std::string_view, std::string_view> split_parent(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// Compares whole components, so /data/chan2 does not lie within /data/chan although its text
// begins the same way. Equal paths count as within. Both paths must be canonical, since ".." and
// links are not resolved here.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto in = inner.begin();
  for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
    if (out->empty()) continue;  // a trailing separator
    if (in == inner.end() || *in != *out) return false;
  }
  return true;
}

// The entry is looked at without following it, so a link that leads nowhere still counts as
// something.
bool anything_at(const fs::path& target) {
  auto kind = platform::entry_kind(target, false);
  return kind && *kind != platform::EntryKind::Missing;
}

TemplateWriteError write_failure(std::string text) { return {std::move(text), false}; }

std::expected<platform::FileHandle, TemplateWriteError> open_below_root(const fs::path& root,
                                                                        std::string_view relative) {
  auto base = platform::open_folder(root);
  if (!base) return std::unexpected(write_failure(base.error().message));
  if (relative.empty()) return std::move(*base);
  auto folder = platform::open_folder_beneath(base->fd(), relative, false);
  if (!folder) return std::unexpected(write_failure(folder.error().message));
  return std::move(*folder);
}

// Searches from the back, where the entry was pushed a moment ago, and removes one match at most;
// a missing entry changes nothing.
void forget(std::vector<fs::path>& list, const fs::path& entry) {
  for (auto it = list.end(); it != list.begin();) {
    if (*--it == entry) {
      list.erase(it);
      return;
    }
  }
}

// Removes one recorded entry by descriptor from the root; true when it is gone.
bool remove_recorded(const fs::path& root, const fs::path& entry, bool folder) {
  // Works on the text alone, which is enough because entries are built by appending to this same
  // root: /c/a/b.md below /c gives parent "a" and name "b.md".
  const fs::path relative = entry.lexically_relative(root);
  const std::string parent = relative.parent_path().generic_string();
  const std::string name = relative.filename().string();
  auto base = platform::open_folder(root);
  // With the root gone, the entry is gone too, so this counts as removed; a missing parent folder
  // is treated alike below.
  if (!base) return base.error().kind == platform::BeneathFailure::Missing;
  // Declared outside the block so that the parent's handle is still held when `at`, a bare
  // descriptor number, is used for the removal.
  platform::FileHandle below;
  int at = base->fd();
  if (!parent.empty()) {
    auto opened = platform::open_folder_beneath(base->fd(), parent, false);
    if (!opened) return opened.error().kind == platform::BeneathFailure::Missing;
    below = std::move(*opened);
    at = below.fd();
  }
  auto removed = folder ? platform::remove_empty_folder_at(at, name) : platform::remove_file_at(at, name);
  return removed || removed.error() == ENOENT;
}

}  // namespace

// Judges the text alone and never touches the disk. The order of the tests decides which refusal
// is answered: "/a\b.md" is reported for its backslash, not as absolute.
std::optional<std::string_view> validate_template_path(std::string_view path) {
  if (path.empty()) return "empty path";
  if (base::count_scalars(path) > kMaxPathPoints) return "path too long";
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative, fall
  // below 0x20 and make every non-ASCII name a refusal.
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F) return "control character in path";
  }
  if (path.find('\\') != std::string_view::npos) return "backslash in path";
  if (path.find(':') != std::string_view::npos) return "colon in path";
  if (path.find_first_of("<>|?*\"") != std::string_view::npos) return "a character Windows refuses in a name";
  if (path.front() == '/') return "absolute path";
  const auto segments = split_at_slash(path);
  if (segments.size() > kMaxSegments) return "path too deep";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (auto refused = refuse_segment(segments[i], i == 0)) return refused;
  }
  // Answered before the markdown test, which these .json names would fail. The size is compared
  // first so that segments[1] exists when it is read; ".obsidian" alone is refused here.
  if (segments.front() == ".obsidian") {
    if (segments.size() != 2 ||
        (segments[1] != "app.json" && segments[1] != "templates.json" && segments[1] != "daily-notes.json"))
      return "only app.json, templates.json, daily-notes.json directly under .obsidian/";
    return std::nullopt;
  }
  if (!base::has_md_extension(segments.back())) return "not a markdown note";
  return std::nullopt;
}

// Creates nothing. It follows the part of the way that already exists, links included, and
// requires it to end in a folder inside the root.
std::expected<fs::path, std::string> template_target(const fs::path& root, std::string_view path) {
  if (auto refused = validate_template_path(path)) return std::unexpected(quoted_refusal(path, *refused));
  auto target = vaults::resolve_in_channel(root, path);
  if (!target) return std::unexpected(std::move(target.error()));
  auto canonical_root = platform::canonical_path(root);
  if (!canonical_root)
    return std::unexpected("the channel's folder cannot be read: " + canonical_root.error());
  // Folders still to be made cannot be canonicalized, so this climbs to the nearest entry that
  // exists. For a/b/c.md with only "a" on disk it starts at a/b and stops at "a".
  fs::path nearest = target->parent_path();
  if (nearest.empty()) return std::unexpected(std::string("the template's file has no folder"));
  for (;;) {
    auto kind = platform::entry_kind(nearest, false);
    // A dangling link is not Missing when looked at without following, so it ends the climb and is
    // refused by the canonical_path call below.
    if (!kind || *kind != platform::EntryKind::Missing) break;
    // The topmost path is its own parent; without this test the climb would never end.
    if (nearest == nearest.parent_path())
      return std::unexpected(std::string("the template's file has no folder"));
    nearest = nearest.parent_path();
  }
  auto canonical = platform::canonical_path(nearest);
  if (!canonical) return std::unexpected(quoted_refusal(path, "a folder on the way is a link that leads nowhere"));
  // Both sides are canonical, so a root that is itself reached through a link is not mistaken for
  // a different place.
  if (!lies_within(*canonical, *canonical_root)) return std::unexpected(quoted_refusal(path, "it leads outside the channel"));
  // Catches a file used as a folder: for a.md/b.md with a file a.md on disk, the climb stops at
  // a.md.
  auto kind = platform::entry_kind(*canonical, false);
  if (!kind || *kind != platform::EntryKind::Folder)
    return std::unexpected(quoted_refusal(path, "a file is where a folder would be"));
  return std::move(*target);
}

// The channel folder may be named through a link, since it is canonicalized first, but a
// `.context` that is itself a link does not count.
std::expected<fs::path, std::string> template_channel_folder(const fs::path& folder) {
  auto canonical = platform::canonical_path(folder);
  if (!canonical) return std::unexpected(std::string("that channel's folder is not on this computer"));
  auto context = platform::entry_kind(*canonical / ".context", false);
  if (!context || *context != platform::EntryKind::Folder)
    return std::unexpected(std::string("that folder is not a channel"));
  return std::move(*canonical);
}

// Goes down one segment at a time, opening each folder from the descriptor of the one before,
// while `at` keeps the matching path for the undo record. Expects a path that template_target has
// accepted. Folders made before a failure stay on disk and in `undo`, for the caller to remove.
std::expected<void, TemplateWriteError> create_template_folders(std::string_view path, TemplateUndo& undo) {
  auto folder = open_below_root(undo.root, "");
  if (!folder) return std::unexpected(std::move(folder.error()));
  fs::path at = undo.root;
  const auto segments = split_at_slash(path);
  // Stops before the last segment, the file's name; for a file at the top the loop does not run.
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    const std::string name(segments[i]);
    at /= name;
    auto status = platform::entry_status_at(folder->fd(), name);
    if (!status) return std::unexpected(write_failure(std::move(status.error())));
    switch (status->kind) {
      case platform::EntryKind::Missing:
        if (auto made = platform::make_folder_at(folder->fd(), name); !made) {
          // EEXIST means another process made the entry after the status was read. It is not
          // recorded, so undo will not remove it, and the open below finds out whether it is a
          // folder.
          if (made.error() != EEXIST) return std::unexpected(write_failure(platform::os_error_text(made.error())));
        } else {
          undo.folders.push_back(at);
        }
        break;
      case platform::EntryKind::Folder:
        break;
      case platform::EntryKind::Link: {
        // The path checks refuse links, so this one came meanwhile: it is never followed.
        auto followed = platform::entry_kind(at, true);
        if (!followed || *followed == platform::EntryKind::Missing)
          return std::unexpected(write_failure(name + " is a link that leads nowhere"));
        return std::unexpected(write_failure(std::string(vaults::kLinkRefused)));
      }
      default:
        return std::unexpected(write_failure(name + " is a file, not a folder"));
    }
    // The entry may have changed since its status was read, so the open has the last word on
    // whether it is a folder.
    auto next = platform::open_folder_beneath(folder->fd(), name, false);
    if (!next) {
      if (next.error().kind == platform::BeneathFailure::NotFolder)
        return std::unexpected(write_failure(name + " is a file, not a folder"));
      return std::unexpected(write_failure(std::move(next.error().message)));
    }
    folder = std::move(*next);
  }
  return {};
}

// The parent folders must exist already. The content goes to a temporary file in the target's own
// folder, so the rename stays within one file system. On failure this cleans up nothing itself:
// whatever it made is in `undo.files`.
std::expected<void, TemplateWriteError> write_template_file(std::string_view path, std::string_view content,
                                                            TemplateUndo& undo) {
  const auto [parent, name] = split_parent(path);
  if (name.empty()) return std::unexpected(write_failure("no folder"));
  auto folder = open_below_root(undo.root, parent);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const fs::path folder_path = parent.empty() ? undo.root : undo.root / std::string(parent);
  auto temp = base::create_temp_file_at(folder->fd());
  if (!temp) return std::unexpected(write_failure(std::move(temp.error())));
  const fs::path temp_path = folder_path / temp->name;
  const fs::path target = folder_path / std::string(name);
  // Recorded before the content is written, so that a write that fails half-way still leaves the
  // temporary file to be undone.
  undo.files.push_back(temp_path);
  if (auto written = base::write_temp_contents(std::move(temp->file), content, false); !written)
    return std::unexpected(write_failure(std::move(written.error())));
  // The no-replace rename gives the hard link's promise in one step: the target appears whole,
  // and an entry already there is never replaced.
  auto moved = platform::rename_no_replace_at(folder->fd(), temp->name, folder->fd(), name);
  if (moved) {
    // The temporary name is gone after the rename, so the record moves to the target; a later
    // failure in the same set then removes the finished file.
    forget(undo.files, temp_path);
    undo.files.push_back(target);
    return {};
  }
  if (moved.error().kind == platform::RenameFailure::Exists)
    return std::unexpected(TemplateWriteError{std::string(kAlreadyThere), true});
  // A file system that can neither rename without replacing nor link: the target made new.
  auto file = platform::create_new_file_at(folder->fd(), name, 0666);
  if (!file) {
    if (file.error() == EEXIST) return std::unexpected(TemplateWriteError{std::string(kAlreadyThere), true});
    return std::unexpected(write_failure(platform::os_error_text(file.error())));
  }
  // Recorded only once this call has created it; any earlier, undo could delete an entry that
  // someone else put there.
  undo.files.push_back(target);
  if (auto written = base::write_temp_contents(std::move(*file), content, false); !written)
    return std::unexpected(write_failure(std::move(written.error())));
  // If the temporary file cannot be removed, the whole write counts as failed, and the target,
  // still recorded, is undone with it.
  if (auto removed = platform::remove_file_at(folder->fd(), temp->name); !removed)
    return std::unexpected(write_failure(platform::os_error_text(removed.error())));
  forget(undo.files, temp_path);
  return {};
}

// Files go first because a folder can only be removed when empty, and newest first takes a/b
// before a. A failed removal is counted and the rest still run.
std::size_t undo_template_writes(TemplateUndo& undo) {
  std::size_t failed = 0;
  for (auto it = undo.files.rbegin(); it != undo.files.rend(); ++it)
    failed += !remove_recorded(undo.root, *it, false);
  for (auto it = undo.folders.rbegin(); it != undo.folders.rend(); ++it)
    failed += !remove_recorded(undo.root, *it, true);
  // Entries that could not be removed are dropped as well, so a second call does nothing and
  // answers 0.
  undo.files.clear();
  undo.folders.clear();
  return failed;
}

std::expected<bool, std::string> add_template_to_folder(const fs::path& folder, const records::TemplateFile& file) {
  if (file.content.size() > kTemplateFileMaxBytes)
    return std::unexpected(file.path + " is larger than any template file may be");
  auto root = template_channel_folder(folder);
  if (!root) return std::unexpected(std::move(root.error()));
  auto target = template_target(*root, file.path);
  if (!target) return std::unexpected(std::move(target.error()));
  // Answers before any folder is made. An entry that appears after this look is still caught by
  // the write, which reports it through `exists`.
  if (anything_at(*target)) return false;
  TemplateUndo undo{*root, {}, {}};
  auto done = create_template_folders(file.path, undo);
  if (done) done = write_template_file(file.path, file.content, undo);
  if (done) return true;
  // Runs before `exists` is looked at, because a taken target also leaves a temporary file and
  // perhaps new folders behind.
  undo_template_writes(undo);
  if (done.error().exists) return false;
  return std::unexpected(std::move(done.error().text));
}

// Goes through the same checks as a write, so a path that may not be written is an error here, not
// false.
std::expected<bool, std::string> template_path_exists(const fs::path& folder, std::string_view path) {
  auto root = template_channel_folder(folder);
  if (!root) return std::unexpected(std::move(root.error()));
  auto target = template_target(*root, path);
  if (!target) return std::unexpected(std::move(target.error()));
  return anything_at(*target);
}

namespace {

// Phases one and two: everything that can refuse the set before a byte is written.
std::optional<std::string> refuse_template_set(const fs::path& root, const std::vector<records::TemplateFile>& files) {
  if (files.size() > kTemplateSetMaxFiles)
    return "the template has " + std::to_string(files.size()) + " files; the most is " +
           std::to_string(kTemplateSetMaxFiles);
  std::unordered_map<std::string, std::size_t> keys;  // folded key -> index in `files`
  std::vector<std::string> folded;
  std::size_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& file = files[i];
    if (file.content.size() > kTemplateFileMaxBytes) return file.path + " is larger than any template file may be";
    // Twins are judged by the folded key, not the spelling, so two paths that fold alike are
    // refused before the second could meet the first one's file on disk.
    std::string key = base::fold_name_key(file.path);
    if (!keys.emplace(key, i).second) return "the template writes " + file.path + " twice";
    folded.push_back(std::move(key));
    auto target = template_target(root, file.path);
    if (!target) return std::move(target.error());
    if (anything_at(*target)) return file.path + " already exists; the template overwrites nothing";
    total += file.content.size();
  }
  // Reaching the limit is allowed: eight files of 262,144 bytes make exactly 2,097,152 and pass.
  if (total > kTemplateSetMaxBytes) return std::string("the template is larger than any template may be");
  // A second pass, since the file in the way may come later in the list than the one that needs it
  // as a folder. For the key x/y/z.md it looks up "x" and "x/y"; with files a.md and a.md/b.md the
  // prefix "a.md" is found.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& key = folded[i];
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      auto found = keys.find(key.substr(0, slash));
      if (found != keys.end())
        return "the template writes " + files[found->second].path + " as a file and as a folder (" +
               files[i].path + ")";
    }
  }
  return std::nullopt;
}

}  // namespace

// Uses `root` as given, without the `.context` test of the single-file call. One TemplateUndo
// spans the whole set, so a failure at the third file also removes the first two.
std::expected<std::vector<fs::path>, std::string> write_template_set(const fs::path& root,
                                                                     const std::vector<records::TemplateFile>& files) {
  if (auto refused = refuse_template_set(root, files)) return std::unexpected(std::move(*refused));
  TemplateUndo undo{root, {}, {}};
  std::vector<fs::path> notes;
  for (const auto& file : files) {
    std::expected<void, TemplateWriteError> done;
    // Resolved again just before the write, because the disk may have changed since the checks and
    // earlier files of the set may have made folders.
    auto target = template_target(root, file.path);
    if (!target) done = std::unexpected(write_failure(std::move(target.error())));
    if (done) done = create_template_folders(file.path, undo);
    if (done) done = write_template_file(file.path, file.content, undo);
    // Here a target taken meanwhile is a failure like any other and undoes the set, where the
    // single-file call answers false.
    if (!done) {
      const std::size_t left = undo_template_writes(undo);
      core::log_warn("desktop_lib::template_files",
                     "[template] a write failed part-way; " + std::to_string(left) + " entries could not be removed");
      const std::string after =
          left == 0 ? std::string("Everything it had written was removed, so the channel is as it was.")
                    : std::to_string(left) +
                          " of the files and folders it had made could not be removed and are still in the channel.";
      return std::unexpected("Couldn't write the template's file " + file.path + ": " + done.error().text + ". " + after);
    }
    // Leaves out the .obsidian settings files, which are written but are not notes.
    if (base::has_md_extension(file.path)) notes.push_back(*target);
  }
  return notes;
}

}  // namespace tavlen::notes
