#include "health/sync_services.h"

#include <cstdlib>
#include <vector>

#include "base/unicode_text.h"
#include "platform/paths.h"

namespace tavlen::health {

namespace {

struct Component {
  std::string text;  // as written (U+FFFD for bytes that are not UTF-8)
  std::string key;   // lower-cased
};

std::vector<Component> components(const std::filesystem::path& path) {
  std::vector<Component> out;
  for (const auto& part : path) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    std::string text = platform::path_text_lossy(part);
    out.push_back(Component{text, base::lower_case(text)});
  }
  return out;
}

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
  if (!n || *n >= parts.size()) return std::nullopt;
  return parts[*n].text;
}

std::optional<std::string> detect_sync_service(const std::filesystem::path& path,
                                               const std::filesystem::path& home,
                                               bool documents_in_icloud) {
  if (path_is_under(path, home / "Library" / "Mobile Documents")) return "iCloud Drive";
  if (auto name = first_component_under(path, home / "Library" / "CloudStorage")) {
    std::string key = base::lower_case(name->substr(0, name->find('-')));
    if (key == "dropbox") return "Dropbox";
    if (key == "googledrive") return "Google Drive";
    if (key == "onedrive") return "OneDrive";
    return "a file-sync service";
  }
  if (documents_in_icloud &&
      (path_is_under(path, home / "Documents") || path_is_under(path, home / "Desktop"))) {
    return "iCloud Drive";
  }
  if (path_is_under(path, home / "Dropbox")) return "Dropbox";
  if (path_is_under(path, home / "Google Drive")) return "Google Drive";
  if (path_is_under(path, home / "My Drive")) return "Google Drive";
  if (auto name = first_component_under(path, home)) {
    std::string key = base::lower_case(*name);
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
    if (value == nullptr || *value == '\0') continue;
    if (path_is_under(path, std::filesystem::path(value))) return "OneDrive";
  }
  return std::nullopt;
}

std::function<bool(const std::filesystem::path&)> path_in_synced_folder(std::filesystem::path home) {
  return [home = std::move(home)](const std::filesystem::path& path) {
    return detect_sync_service(path, home, false).has_value() || detect_onedrive_folder(path).has_value();
  };
}

}  // namespace tavlen::health
