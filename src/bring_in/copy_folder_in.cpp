#include "bring_in/copy_folder_in.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/atomic_writer.h"
#include "bring_in/move_step_seam.h"
#include "bring_in/path_forms.h"
#include "platform/disk_space.h"
#include "platform/file_copy.h"
#include "platform/links.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/rename.h"
#include "platform/walk.h"

namespace tavlen::bring_in {

namespace {

namespace fs = std::filesystem;
using Kind = MoveFailure::Kind;

std::atomic<std::uint64_t> staging_counter{0};

MoveFailure failure(Kind kind, std::string text) { return {kind, std::move(text), {}, {}}; }

std::uint64_t unix_ns_now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  return ns > 0 ? static_cast<std::uint64_t>(ns) / 100 * 100 : 0;
}

std::string marker_text() {
  return "Tavlen was copying a folder here and stopped. It is safe to delete this folder.\n";
}

std::expected<void, MoveFailure> copy_one_file(const fs::path& from, const fs::path& to) {
  const int source = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (source < 0) return std::unexpected(failure(Kind::system, platform::last_os_error_text()));
  struct stat status {};
  if (::fstat(source, &status) != 0) {
    std::string text = platform::last_os_error_text();
    ::close(source);
    return std::unexpected(failure(Kind::system, std::move(text)));
  }
  const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (target < 0) {
    const int error = errno;
    ::close(source);
    return std::unexpected(failure(error == EEXIST ? Kind::already_exists : Kind::system,
                                   platform::os_error_text(error)));
  }
  auto copied = platform::copy_file_contents(source, target);
  if (copied) (void)::fchmod(target, status.st_mode & 07777);  // the source's rights; a failure is ignored
  ::close(source);
  const bool closed = ::close(target) == 0;
  if (!copied) return std::unexpected(failure(Kind::system, copied.error()));
  if (!closed) return std::unexpected(failure(Kind::system, platform::last_os_error_text()));
  return {};
}

MoveFailure label_copy_error(const std::string& relative, const MoveFailure& error) {
  if (error.kind == Kind::already_exists) {
    return failure(Kind::already_exists,
                   relative + ": another file or folder with the same name is already in the copy (names "
                              "that differ only in capitals or accents count as the same on this disk)");
  }
  return failure(error.kind, relative + ": " + error.text);
}

bool is_left_out(const fs::path& relative, const std::vector<fs::path>& left_out) {
  for (const fs::path& entry : left_out) {
    if (same_components(entry, relative)) return true;
  }
  return false;
}

// The tree below `top` into `target`, one folder at a time from an explicit stack. Links are not
// copied and never entered.
std::expected<void, MoveFailure> copy_tree(const fs::path& top, const fs::path& target,
                                           const std::vector<fs::path>& left_out) {
  struct Pending {
    fs::path source;
    fs::path target;
    fs::path relative;
  };
  std::vector<Pending> stack{{top, target, {}}};
  while (!stack.empty()) {
    Pending folder = std::move(stack.back());
    stack.pop_back();
    std::error_code error;
    fs::directory_iterator it(folder.source, error);
    if (error) return std::unexpected(failure(Kind::system, platform::os_error_text(error)));
    for (; it != fs::directory_iterator(); it.increment(error)) {
      const fs::path name = it->path().filename();
      const fs::path relative = folder.relative / name;
      std::string shown = platform::path_text_lossy(relative);
      const fs::path to = folder.target / name;
      auto kind = platform::entry_kind(it->path(), false);
      if (!kind) return std::unexpected(failure(Kind::system, kind.error()));
      if (*kind == platform::EntryKind::Link || *kind == platform::EntryKind::Missing) continue;
      if (*kind == platform::EntryKind::Folder) {
        // Folders get this user's default rights, not their sources'.
        if (::mkdir(to.c_str(), 0777) != 0) {
          const int code = errno;
          return std::unexpected(label_copy_error(
              shown, failure(code == EEXIST ? Kind::already_exists : Kind::system, platform::os_error_text(code))));
        }
        stack.push_back({it->path(), to, relative});
        continue;
      }
      if (is_left_out(relative, left_out)) continue;
      auto copied = copy_one_file(it->path(), to);
      if (!copied) {
        if (copied.error().kind == Kind::already_exists) return std::unexpected(label_copy_error(shown, copied.error()));
        MoveFailure one = failure(copied.error().kind, shown + ": " + copied.error().text);
        one.file = shown;
        one.why = copied.error().text;
        return std::unexpected(std::move(one));
      }
    }
    if (error) return std::unexpected(failure(Kind::system, platform::os_error_text(error)));
  }
  return {};
}

}  // namespace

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
    auto kind = platform::entry_kind(folder / relative, false);
    if (kind && *kind == platform::EntryKind::Folder) {
      return std::unexpected(quoted_entry(entry) + " is a folder: only files can be left out.");
    }
    out.push_back(std::move(relative));
  }
  return out;
}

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

std::expected<void, MoveFailure> is_inside_folder(const fs::path& folder, const fs::path& place) {
  if (is_within(canonical_as_far_as_exists(place), canonical_as_far_as_exists(folder))) {
    return std::unexpected(failure(Kind::invalid_input, "the new place is inside the folder itself"));
  }
  return {};
}

std::optional<std::string> check_copy_space(std::uint64_t needed, const fs::path& folder) {
  auto free = platform::free_disk_space(folder);
  if (!free || *free >= needed) return std::nullopt;
  return "There is not enough space on this computer: the copy needs " + std::to_string(needed) +
         " bytes and " + std::to_string(*free) + " are free.";
}

std::expected<void, MoveFailure> copy_folder_in(const fs::path& folder, const fs::path& place,
                                                const std::vector<fs::path>& left_out) {
  if (platform::is_link(folder)) return std::unexpected(failure(Kind::invalid_input, "the folder is a link, not a folder"));
  if (auto inside = is_inside_folder(folder, place); !inside) return inside;
  if (is_anything_at(place)) return std::unexpected(failure(Kind::already_exists, "something is already there"));
  if (!has_parent(place) || place.filename().empty()) {
    return std::unexpected(failure(Kind::invalid_input, "no place to copy to"));
  }
  const std::string name = platform::path_text_lossy(place.filename());
  const std::string time = std::to_string(unix_ns_now());
  fs::path staging;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 16) return std::unexpected(failure(Kind::already_exists, "could not make a place to copy into"));
    const std::uint64_t counter = staging_counter.fetch_add(1);
    fs::path candidate = place.parent_path() / ("." + name + ".partial-" + std::to_string(::getpid()) + "-" +
                                                time + "-" + std::to_string(counter));
    if (::mkdir(candidate.c_str(), 0777) == 0) {
      staging = std::move(candidate);
      break;
    }
    if (errno != EEXIST) return std::unexpected(failure(Kind::system, platform::last_os_error_text()));
  }
  auto filled = [&]() -> std::expected<void, MoveFailure> {
    const fs::path marker = staging / kUnfinishedCopyMarker;
    if (auto written = base::write_file_atomically(marker, marker_text()); !written) {
      return std::unexpected(failure(Kind::system, written.error()));
    }
    reached_bring_in_step(11);
    if (auto copied = copy_tree(folder, staging, left_out); !copied) return copied;
    reached_bring_in_step(12);
    if (::unlink(marker.c_str()) != 0) return std::unexpected(failure(Kind::system, platform::last_os_error_text()));
    reached_bring_in_step(13);
    if (auto renamed = platform::rename_no_replace(staging, place); !renamed) {
      return std::unexpected(failure(renamed.error().kind == platform::RenameFailure::Exists ? Kind::already_exists
                                                                                               : Kind::system,
                                     renamed.error().message));
    }
    reached_bring_in_step(14);
    return {};
  }();
  if (!filled) (void)platform::remove_tree(staging);
  return filled;
}

}  // namespace tavlen::bring_in
