#include "bring_in/path_forms.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/unicode_text.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "vaults/channel_folder_guards.h"

namespace tavlen::bring_in {

namespace {

constexpr std::array<std::string_view, 8> kHomeFolders = {
    "Downloads", "Desktop", "Documents", "Pictures", "Videos", "Music", "AppData", "Saved Games"};
constexpr std::array<std::string_view, 5> kOneDriveFolders = {"Documents", "Desktop", "Pictures",
                                                             "Music", "Videos"};
constexpr std::array<const char*, 3> kOneDriveVariables = {"OneDrive", "OneDriveConsumer",
                                                           "OneDriveCommercial"};

std::vector<std::filesystem::path> own_folders(const std::filesystem::path& home) {
  std::vector<std::filesystem::path> out;
  for (auto name : kHomeFolders) out.push_back(home / name);
  std::vector<std::filesystem::path> from_variables;
  for (const char* variable : kOneDriveVariables) {
    const char* value = std::getenv(variable);
    if (!value || !platform::is_valid_utf8(value) || base::trim_white_space(value).empty()) continue;
    for (auto name : kOneDriveFolders) {
      std::filesystem::path entry = std::filesystem::path(value) / name;
      bool listed = std::any_of(from_variables.begin(), from_variables.end(),
                                [&](const auto& seen) { return same_components(seen, entry); });
      if (!listed) from_variables.push_back(std::move(entry));
    }
  }
  out.insert(out.end(), from_variables.begin(), from_variables.end());
  return out;
}

}  // namespace

std::string plain_path(const std::filesystem::path& path) { return platform::path_text_lossy(path); }

std::filesystem::path canonical_or_given(const std::filesystem::path& path) {
  auto canonical = platform::canonical_path(path);
  return canonical ? *canonical : path;
}

std::string canonical_plain_path(const std::filesystem::path& path) {
  return plain_path(canonical_or_given(path));
}

bool has_parent(const std::filesystem::path& path) {
  return path.has_relative_path() && path.parent_path() != path;
}

bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::optional<std::string> refuse_own_computer_folder(const std::filesystem::path& folder,
                                                      const std::optional<std::filesystem::path>& home) {
  if (!home) return std::nullopt;
  for (const auto& entry : own_folders(*home)) {
    auto canonical = platform::canonical_path(entry);
    if (!canonical) continue;
    const std::string name = platform::path_text_lossy(entry.filename());
    if (vaults::is_same_folder(folder, *canonical)) {
      return "That is one of your computer's own folders (" + name +
             "), so it can't be turned into a channel. Pick a folder inside it instead.";
    }
    for (std::filesystem::path up = canonical->parent_path(); has_parent(up); up = up.parent_path()) {
      if (vaults::is_same_folder(folder, up)) {
        return "That holds one of your computer's own folders (" + name +
               "), so it can't be turned into a channel. Pick a smaller folder instead.";
      }
    }
  }
  return std::nullopt;
}

}  // namespace tavlen::bring_in
