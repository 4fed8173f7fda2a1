/*
 * Names the file-sync service that keeps a folder, judging by where the path lies and, for
 * OneDrive, also by environment variables. Paths are compared as lists of lower-cased components,
 * so case and trailing slashes don't matter. Known places under the home folder are tried in order
 * and the first match decides. A separate search walks upward on disk for Obsidian Sync settings
 * or a git entry.
 */
#include "health/sync_services.h"

#include <cstdlib>
#include <vector>

#include "base/unicode_text.h"
#include "base/whole_file.h"
#include "json/reader.h"
#include "json/value.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace tavlen::health {

namespace {

struct Component {
  std::string text;  // as written (U+FFFD for bytes that are not UTF-8)
  std::string key;   // lower-cased
};

std::vector<Component> components(const std::filesystem::path& path) {
  std::vector<Component> out;
  for (const auto& part : path) {
    // A backslash separates as "/" does; a name holding one cannot be addressed anyway.
    std::string whole = platform::path_text_lossy(part);
    // Repeated separators and "." vanish here, but ".." stays as an ordinary component, so
    // a/b/../c isn't seen as a/c.
    for (std::size_t start = 0;;) {
      std::size_t end = whole.find('\\', start);
      std::string text = whole.substr(start, end == std::string::npos ? end : end - start);
      if (!text.empty() && text != ".") out.push_back(Component{text, base::lower_case(text)});
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return out;
}

// Whole components must agree: /home/u/Dropbox2 isn't under /home/u/Dropbox. A path equal to the
// base counts as under it.
std::optional<std::size_t> prefix_length(const std::vector<Component>& path,
                                         const std::vector<Component>& base) {
  if (path.size() < base.size()) return std::nullopt;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (path[i].key != base[i].key) return std::nullopt;
  }
  return base.size();
}

}  // namespace

bool path_is_under(const std::filesystem::path& path, const std::filesystem::path& base) {
  return prefix_length(components(path), components(base)).has_value();
}

std::optional<std::string> first_component_under(const std::filesystem::path& path,
                                                 const std::filesystem::path& base) {
  auto parts = components(path);
  auto n = prefix_length(parts, components(base));
  // Equal lengths mean the path is the base itself, with no component below it. Otherwise index n
  // is the first component past the base, returned in its own case.
  if (!n || *n >= parts.size()) return std::nullopt;
  return parts[*n].text;
}

std::optional<std::string> detect_sync_service(const std::filesystem::path& path,
                                               const std::filesystem::path& home,
                                               bool documents_in_icloud) {
  if (path_is_under(path, home / "Library" / "Mobile Documents")) return "iCloud Drive";
  if (auto name = first_component_under(path, home / "Library" / "CloudStorage")) {
    // The part before the first hyphen names the service: "OneDrive-Work" gives "onedrive", and a
    // name without a hyphen is used whole. Other names still count as synced, since macOS keeps
    // sync providers' folders here.
    std::string key = base::lower_case(name->substr(0, name->find('-')));
    if (key == "dropbox") return "Dropbox";
    if (key == "googledrive") return "Google Drive";
    if (key == "onedrive") return "OneDrive";
    return "a file-sync service";
  }
  // The path alone can't show whether iCloud holds Documents and Desktop, so the caller has to
  // say.
  if (documents_in_icloud &&
      (path_is_under(path, home / "Documents") || path_is_under(path, home / "Desktop"))) {
    return "iCloud Drive";
  }
  if (path_is_under(path, home / "Dropbox")) return "Dropbox";
  if (path_is_under(path, home / "Google Drive")) return "Google Drive";
  if (path_is_under(path, home / "My Drive")) return "Google Drive";
  if (auto name = first_component_under(path, home)) {
    std::string key = base::lower_case(*name);
    // "OneDrive - Work" and "OneDrive-Work" match through the character at index 8;
    // "OneDriveBackup" has a b there and doesn't. The size test comes first so that key[8] exists.
    if (key == "onedrive" ||
        (key.size() > 8 && key.starts_with("onedrive") && (key[8] == '-' || key[8] == ' '))) {
      return "OneDrive";
    }
  }
  return std::nullopt;
}

std::optional<std::string> detect_onedrive_folder(const std::filesystem::path& path) {
  for (const char* variable : {"OneDrive", "OneDriveCommercial", "OneDriveConsumer"}) {
    const char* value = std::getenv(variable);
    // An empty value would give a base without components, which is a prefix of every path.
    if (value == nullptr || *value == '\0') continue;
    if (path_is_under(path, std::filesystem::path(value))) return "OneDrive";
  }
  return std::nullopt;
}

namespace {

// Sync is on in an Obsidian core-plugins.json: {"sync": true, ...} or [..., "sync", ...].
bool obsidian_sync_on(const std::filesystem::path& folder) {
  // A settings file that can't be read, isn't UTF-8 or doesn't parse counts as sync being off.
  auto bytes = base::read_whole_file(folder / ".obsidian" / "core-plugins.json");
  if (!bytes || !platform::is_valid_utf8(*bytes)) return false;
  auto value = json::parse(*bytes);
  if (!value) return false;
  if (const json::Value* sync = value->find("sync"); value->is_object() && sync) {
    return sync->as_bool().value_or(false);
  }
  if (const json::Value::Array* items = value->as_array()) {
    for (const json::Value& item : *items) {
      if (item.as_string() == std::optional<std::string_view>("sync")) return true;
    }
  }
  return false;
}

std::filesystem::path canonical_or_given(const std::filesystem::path& path) {
  auto canonical = platform::canonical_path(path);
  return canonical ? *canonical : path;
}

// Each folder from `start` up, not the root, not `stop` and what lies above it; until `found`.
template <class Found>
bool any_folder_up(const std::filesystem::path& start, const std::optional<std::filesystem::path>& stop,
                   Found found) {
  for (std::filesystem::path folder = start;;) {
    if (stop && folder == *stop) return false;
    std::filesystem::path parent = folder.parent_path();
    // This comes before the test, so the top of the disk ends the walk untested: from /a/b the
    // folders /a/b and /a are tested, but / is not.
    if (parent == folder || parent.empty() || !folder.has_relative_path()) return false;
    if (found(folder)) return true;
    folder = std::move(parent);
  }
}

}  // namespace

std::optional<std::string> detect_obsidian_or_git(const std::filesystem::path& path,
                                                  const std::optional<std::filesystem::path>& stop) {
  std::filesystem::path start = canonical_or_given(path);
  std::optional<std::filesystem::path> until;
  if (stop) until = canonical_or_given(*stop);
  // The whole walk for Obsidian comes first, so its settings on a far parent go before a .git
  // entry in the folder itself.
  if (any_folder_up(start, until, obsidian_sync_on)) return "Obsidian Sync";
  auto has_git = [](const std::filesystem::path& folder) {
    auto kind = platform::entry_kind(folder / ".git", false);
    return kind && *kind != platform::EntryKind::Missing;
  };
  if (any_folder_up(start, until, has_git)) return "git";
  return std::nullopt;
}

std::function<bool(const std::filesystem::path&)> is_sync_service_path(std::filesystem::path home,
                                                                       bool documents_in_icloud) {
  // The returned function owns its copy of home, so it may outlive the caller's. The OneDrive
  // variables are read anew whenever the path rules find nothing.
  return [home = std::move(home), documents_in_icloud](const std::filesystem::path& path) {
    return detect_sync_service(path, home, documents_in_icloud).has_value() ||
           detect_onedrive_folder(path).has_value();
  };
}

}  // namespace tavlen::health
