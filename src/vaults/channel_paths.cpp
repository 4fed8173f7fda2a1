#include "vaults/channel_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/os_error.h"
#include "platform/utf8.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The "/"- and "\"-separated segments of a relative path from the page; empty ones dropped.
std::vector<std::string_view> split_segments(std::string_view rel) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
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
  std::vector<std::string> out;
  for (const fs::path& part : normalized) out.push_back(part.native());
  return out;
}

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
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == "md" || ext == "mdx" || ext == "markdown";
}

}  // namespace

fs::path normalize_lexically(const fs::path& path) {
  fs::path out;
  std::size_t names = 0;  // names added after the root, which ".." may take back
  for (const fs::path& part : path) {
    const std::string& text = part.native();
    if (text.empty() || text == ".") continue;
    if (text == "..") {
      if (names > 0) {
        out = out.parent_path();
        --names;
      }
      continue;
    }
    if (part.has_root_directory() && !part.has_filename()) {
      out = "/";
      continue;
    }
    out /= part;
    ++names;
  }
  return out;
}

std::expected<void, std::string> refuse_alias_names(std::string_view rel, bool enabled) {
  if (!enabled) return {};
  for (std::string_view name : split_segments(rel)) {
    if (name == "." || name == "..") continue;
    if (!platform::is_valid_utf8(name)) continue;
    char last = name.back();
    if (last == ' ' || last == '.' || name.find(':') != std::string_view::npos) {
      return std::unexpected(std::string(kAliasNameRefused));
    }
  }
  return {};
}

std::expected<fs::path, std::string> resolve_in_channel(const fs::path& root, std::string_view rel) {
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

  // 5. Never follow a link below the root.
  fs::path walked = normal_root;
  for (std::size_t i = root_parts.size(); i < joined_parts.size(); ++i) {
    walked /= joined_parts[i];
    struct stat info;
    if (::lstat(walked.c_str(), &info) != 0) {
      int error = errno;
      if (error == ENOENT || error == ENOTDIR) break;
      return std::unexpected(platform::os_error_text(error));
    }
    if (S_ISLNK(info.st_mode)) return std::unexpected(std::string(kLinkRefused));
  }
  return normal_joined;
}

std::expected<std::string, std::string> path_in_channel(const fs::path& path, const fs::path& root) {
  std::vector<std::string> path_parts = components(normalize_lexically(path));
  std::vector<std::string> root_parts = components(normalize_lexically(root));
  if (!starts_with_components(path_parts, root_parts)) {
    return std::unexpected(std::string(kOutsideChannel));
  }
  std::string out;
  for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i) {
    const std::string& name = path_parts[i];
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
  if (fs::is_directory(folder / ".context", error)) return true;
  fs::directory_iterator it(folder, error);
  if (error) return false;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code entry_error;
    fs::file_status status = it->symlink_status(entry_error);
    if (entry_error || fs::is_directory(status) || fs::is_symlink(status)) continue;
    if (has_markdown_extension(platform::lossy_utf8(it->path().filename().native()))) return true;
  }
  return false;
}

FolderSize folder_size_walk(const fs::path& folder) {
  FolderSize total;
  std::error_code error;
  // The folder itself is followed when it is a link; everything below is looked at as it stands.
  fs::file_status top = fs::status(folder, error);
  if (error) return total;
  if (!fs::is_directory(top)) {
    auto size = fs::file_size(folder, error);
    if (!error) {
      total.files = 1;
      total.bytes = size;
    }
    return total;
  }
  std::vector<fs::path> stack{folder};
  while (!stack.empty()) {
    fs::path current = std::move(stack.back());
    stack.pop_back();
    fs::directory_iterator it(current, error);
    if (error) continue;
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (error) break;
      std::error_code entry_error;
      fs::file_status status = it->symlink_status(entry_error);
      if (entry_error || fs::is_symlink(status)) continue;
      if (fs::is_directory(status)) {
        stack.push_back(it->path());
        continue;
      }
      std::uintmax_t size = it->file_size(entry_error);
      if (entry_error) continue;
      total.files += 1;
      total.bytes += size;
    }
  }
  return total;
}

}  // namespace tavlen::vaults
