/*
 * A relative path is first checked as text by `check_relative`, which yields a normalized path and
 * the list of names below the root. `check_channel_path` stops there, `resolve_in_channel` then
 * looks at the existing components for links, and `open_channel_entry` goes on to open the folders
 * by descriptor. `path_in_channel` makes the reverse trip over the same kind of component list.
 * They all normalize with `normalize_lexically`, so root and path are compared in one form. The
 * folder probes at the end stand apart and take a folder path directly.
 */
#include "vaults/channel_paths.h"

#include <vector>

#include "base/ascii.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "platform/walk.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The "/"- and "\"-separated segments of a relative path from the page; empty ones dropped.
std::vector<std::string_view> split_segments(std::string_view rel) {
  // The views point into the text behind `rel`, which must outlive the result.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Running up to and including `rel.size()` lets the end act as a separator, so the last name is
  // not lost: "a//b\c" gives "a", "b" and "c".
  for (std::size_t i = 0; i <= rel.size(); ++i) {
    if (i == rel.size() || is_separator(rel[i])) {
      if (i > start) out.push_back(rel.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// The root followed by the names of a lexically normalized path, for prefix tests.
std::vector<std::string> components(const fs::path& normalized) {
  // The root counts as a component of its own: "/data/ch" gives "/", "data" and "ch".
  std::vector<std::string> out;
  for (const fs::path& part : normalized) out.push_back(part.native());
  return out;
}

// Comparing whole names keeps a sibling with a longer name out: "/data/ch2" does not start with
// "/data/ch", though its text does.
bool starts_with_components(const std::vector<std::string>& path,
                            const std::vector<std::string>& root) {
  if (path.size() < root.size()) return false;
  for (std::size_t i = 0; i < root.size(); ++i) {
    if (path[i] != root[i]) return false;
  }
  return true;
}

bool has_markdown_extension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  // A dot at the front or at the very end gives no extension, so ".md" and "notes." both fail
  // while "a.MD" passes.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
  std::string ext = base::ascii_lower(std::string_view(name).substr(dot + 1));
  return ext == "md" || ext == "mdx" || ext == "markdown";
}

}  // namespace

// Rebuilds the path one component at a time: "/a/./b/../c" grows to "/a", then "/a/b", falls back
// to "/a" and ends as "/a/c".
fs::path normalize_lexically(const fs::path& path) {
  fs::path out;
  std::size_t names = 0;  // names added after the root, which ".." may take back
  for (const fs::path& part : path) {
    const std::string& text = part.native();
    if (text.empty() || text == ".") continue;
    if (text == "..") {
      // With no name left to take back, ".." is dropped, so "/../x" becomes "/x" and a relative
      // "../x" becomes "x".
      if (names > 0) {
        out = out.parent_path();
        --names;
      }
      continue;
    }
    // Matches the root component itself, which sets `out` without raising `names`; a later ".."
    // therefore cannot remove it.
    if (part.has_root_directory() && !part.has_filename()) {
      out = "/";
      continue;
    }
    out /= part;
    ++names;
  }
  return out;
}

bool same_components(const fs::path& a, const fs::path& b) {
  return normalize_lexically(a) == normalize_lexically(b);
}

std::expected<void, std::string> refuse_alias_names(std::string_view rel, bool enabled) {
  if (!enabled) return {};
  for (std::string_view name : split_segments(rel)) {
    if (name == "." || name == "..") continue;
    // Names that are not valid UTF-8 pass this test unexamined; refusing them is left to other
    // code, as `path_in_channel` does on the way back.
    if (!platform::is_valid_utf8(name)) continue;
    // `back()` needs a non-empty name, which `split_segments` guarantees by dropping empty ones.
    char last = name.back();
    if (last == ' ' || last == '.' || name.find(':') != std::string_view::npos) {
      return std::unexpected(std::string(kAliasNameRefused));
    }
  }
  return {};
}

namespace {

// A relative path after the checks that need no disk: the joined, normalized path and the names of
// it below the root.
struct CheckedPath {
  fs::path path;
  std::vector<std::string> names;
};

// The order of the checks decides which refusal the page sees: "/../a" is answered as absolute,
// not as traversal. An empty `rel`, or one made only of "." segments, passes and names the root,
// with an empty `names`.
std::expected<CheckedPath, std::string> check_relative(const fs::path& root, std::string_view rel) {
  // 1. Components in order: a leading separator is a root, a ".." anywhere is traversal.
  if (!rel.empty() && is_separator(rel.front())) {
    return std::unexpected(std::string(kAbsolutePathRefused));
  }
  std::vector<std::string_view> segments = split_segments(rel);
  for (std::string_view segment : segments) {
    if (segment == "..") return std::unexpected(std::string(kTraversalRefused));
  }
  if (rel.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string(kNulNameRefused));
  }

  // 2. Join and normalize.
  fs::path joined = root;
  for (std::string_view segment : segments) {
    if (segment != ".") joined /= fs::path(std::string(segment));
  }
  // Both sides are normalized before the prefix test; a root given as "/data/./ch" would otherwise
  // not match its own children.
  fs::path normal_root = normalize_lexically(root);
  fs::path normal_joined = normalize_lexically(joined);

  // 3. The result must lie under the root.
  std::vector<std::string> root_parts = components(normal_root);
  std::vector<std::string> joined_parts = components(normal_joined);
  if (!starts_with_components(joined_parts, root_parts)) {
    return std::unexpected(std::string(kEscapeRefused));
  }

  // 4. Names Windows would read as other names.
  if (auto refused = refuse_alias_names(rel, true); !refused) return std::unexpected(refused.error());
  // What remains after cutting the root's components are the names to walk: root "/data/ch" and
  // "notes/a.md" leave "notes" and "a.md". The prefix test above guarantees that there are at
  // least that many to cut.
  joined_parts.erase(joined_parts.begin(), joined_parts.begin() + static_cast<std::ptrdiff_t>(root_parts.size()));
  return CheckedPath{std::move(normal_joined), std::move(joined_parts)};
}

}  // namespace

std::expected<fs::path, std::string> check_channel_path(const fs::path& root, std::string_view rel) {
  auto checked = check_relative(root, rel);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return std::move(checked->path);
}

std::expected<fs::path, std::string> resolve_in_channel(const fs::path& root, std::string_view rel) {
  auto checked = check_relative(root, rel);
  if (!checked) return std::unexpected(std::move(checked.error()));
  // 5. Never follow a link below the root.
  fs::path walked = normalize_lexically(root);
  // The walk starts below the root, so the root itself is not tested for being a link. The `false`
  // asks for the entry itself and not its target, without which a link would not show up as one.
  for (const std::string& name : checked->names) {
    walked /= name;
    auto kind = platform::entry_kind(walked, false);
    if (!kind) return std::unexpected(kind.error());
    if (*kind == platform::EntryKind::Missing) break;  // nothing below it can exist
    if (*kind == platform::EntryKind::Link) return std::unexpected(std::string(kLinkRefused));
  }
  return std::move(checked->path);
}

std::expected<ChannelEntry, ChannelEntryError> open_channel_entry(const fs::path& root,
                                                                  std::string_view rel,
                                                                  ChannelEntryOptions options) {
  using Kind = ChannelEntryError::Kind;
  auto checked = check_relative(root, rel);
  if (!checked) return std::unexpected(ChannelEntryError{Kind::refused, std::move(checked.error()), {}});
  // Copies `checked->path` into the error, so it stays usable after `names` has been changed
  // below. It holds `checked` by reference and must not outlive this call.
  auto entry_error = [&](Kind kind, std::string text) {
    return ChannelEntryError{kind, std::move(text), checked->path};
  };
  auto root_folder = platform::open_folder(normalize_lexically(root));
  if (!root_folder) return std::unexpected(entry_error(Kind::no_root, root_folder.error().message));
  ChannelEntry entry;
  entry.path = checked->path;
  // The root has no parent inside the channel to open, so it is described as "." within its own
  // handle, and its status is filled in without asking the disk.
  if (checked->names.empty()) {
    entry.folder = std::move(*root_folder);
    entry.name.assign(1, '.');
    entry.status.kind = platform::EntryKind::Folder;
    return entry;
  }
  // Splits the names into entry and parent: "a/b/c.md" leaves "c.md" as the name and "a/b" as the
  // folder to open beneath the root. `back()` is valid because the empty case has returned above.
  entry.name = std::move(checked->names.back());
  checked->names.pop_back();
  std::string parent;
  for (const std::string& name : checked->names) {
    if (!parent.empty()) parent += '/';
    parent += name;
  }
  // An entry of the root itself: the root's handle is its folder.
  auto folder = parent.empty() ? std::move(root_folder)
                               : platform::open_folder_beneath(root_folder->fd(), parent, options.make_folders);
  // `root_folder` still owns its descriptor when a parent was opened beneath it, and closes it on
  // return; only the entry's own folder is handed out.
  if (!folder) {
    const platform::BeneathError& error = folder.error();
    if (error.kind == platform::BeneathFailure::Link) {
      return std::unexpected(entry_error(Kind::refused, std::string(kLinkRefused)));
    }
    // A file standing where a folder is needed counts as missing too. When the caller asked for
    // folders to be made, neither case is an ordinary absence any more, so both become `failed`.
    bool missing = error.kind == platform::BeneathFailure::Missing ||
                   error.kind == platform::BeneathFailure::NotFolder;
    return std::unexpected(entry_error(missing && !options.make_folders ? Kind::missing : Kind::failed,
                                       error.message));
  }
  entry.folder = std::move(*folder);
  // The status is read through the folder just opened, so it describes the name in that very
  // folder even if the path now leads elsewhere. A missing entry is not singled out here; callers
  // read it from `status.kind`.
  auto status = platform::entry_status_at(entry.folder.fd(), entry.name);
  if (!status) return std::unexpected(entry_error(Kind::failed, std::move(status.error())));
  if (status->kind == platform::EntryKind::Link && options.refuse_link) {
    return std::unexpected(entry_error(Kind::refused, std::string(kLinkRefused)));
  }
  entry.status = *status;
  return entry;
}

std::expected<std::string, std::string> path_in_channel(const fs::path& path, const fs::path& root) {
  std::vector<std::string> path_parts = components(normalize_lexically(path));
  std::vector<std::string> root_parts = components(normalize_lexically(root));
  if (!starts_with_components(path_parts, root_parts)) {
    return std::unexpected(std::string(kOutsideChannel));
  }
  std::string out;
  // Starts after the root's components: "/c/notes/a.md" under "/c" skips "/" and "c" and gives
  // "notes/a.md".
  for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i) {
    const std::string& name = path_parts[i];
    // A backslash is legal in a file name here, but `split_segments` would cut the name in two
    // when the page sent it back.
    if (!platform::is_valid_utf8(name) || name.find('\\') != std::string::npos) {
      return std::unexpected(std::string(kUnaddressableName));
    }
    if (!out.empty()) out += '/';
    out += name;
  }
  return out;
}

bool is_vault_folder(const fs::path& folder) {
  std::error_code error;
  // The cheap test comes first; the folder is listed only when there is no `.context` folder.
  if (fs::is_directory(folder / ".context", error)) return true;
  fs::directory_iterator it(folder, error);
  if (error) return false;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code entry_error;
    // `symlink_status` describes the link itself, so a link to a Markdown file does not make the
    // folder a channel.
    fs::file_status status = it->symlink_status(entry_error);
    if (entry_error || fs::is_directory(status) || fs::is_symlink(status)) continue;
    if (has_markdown_extension(platform::path_text_lossy(it->path().filename()))) return true;
  }
  return false;
}

FolderSize folder_size_walk(const fs::path& folder, std::string_view below) {
  FolderSize total;
  // The folder is probed up front only when it is itself the thing to count; with `below` set, the
  // walk starts from the folder named there.
  if (below.empty()) {
    auto top = platform::entry_kind(folder, true);
    if (!top || *top == platform::EntryKind::Missing) return total;
    if (*top != platform::EntryKind::Folder) {
      // A plain file given as `folder` counts as one file of its own size; if the size cannot be
      // read, the result stays {0, 0}.
      std::error_code error;
      std::uintmax_t size = fs::file_size(folder, error);
      if (!error) total = {1, size};
      return total;
    }
  }
  platform::WalkOptions options;
  // The walk must fetch each entry's status, since `entry.size` is summed below.
  options.with_status = true;
  platform::walk_folder_beneath(folder, below, options, [&](const platform::WalkEntry& entry) {
    if (entry.kind != platform::EntryKind::Folder && entry.kind != platform::EntryKind::Link) {
      total.files += 1;
      total.bytes += entry.size;
    }
    return platform::WalkStep::Continue;
  });
  return total;
}

}  // namespace tavlen::vaults
