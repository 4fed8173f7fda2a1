/*
 * Tells whether a folder is, holds or lies inside one of the program's own folders, and words the
 * refusal. The two checks on the application state bring both paths to one comparison form, then
 * one path is climbed parent by parent and compared with the other at each step. The first app
 * folder that calls for a refusal decides the text.
 */
#include "workspaces/app_folder_guard.h"

#include <algorithm>

#include "base/unicode_text.h"
#include "platform/paths.h"

namespace tavlen::workspaces {

namespace {

// False for a root or an empty path, which is what ends the upward walks: /h/a goes to /h, then /,
// and stops.
bool has_parent_folder(const std::filesystem::path& path) {
  return path.has_relative_path() && path.relative_path().begin() != path.relative_path().end() &&
         path.parent_path() != path;
}

enum class AppFolderRelation { none, is, holds, inside };

// How `folder` stands to the app folder whose comparison form is `form`.
AppFolderRelation app_folder_relation(const std::filesystem::path& folder, const std::filesystem::path& form) {
  // Climbs from the app folder: a match at the first step is equality, at a later one the folder
  // holds it. With form /h/Lib/T, folder /h/Lib matches at the second step and is holds;
  // /h/Lib/T/logs matches nowhere here and is found inside by the loop below.
  std::filesystem::path step = form;
  for (bool first = true;; first = false) {
    if (folders_match_folded(folder, step)) return first ? AppFolderRelation::is : AppFolderRelation::holds;
    if (!has_parent_folder(step)) break;
    step = step.parent_path();
  }
  for (std::filesystem::path up = folder; has_parent_folder(up);) {
    up = up.parent_path();
    if (folders_match_folded(up, form)) return AppFolderRelation::inside;
  }
  return AppFolderRelation::none;
}

std::string app_folder_refusal(AppFolderRelation relation) {
  switch (relation) {
    case AppFolderRelation::is:
      return "This is the folder where Tavlen keeps its own settings, so it can't be a channel's folder. Choose "
             "another folder.";
    case AppFolderRelation::holds:
      return "This folder holds the folder where Tavlen keeps its own settings, so it can't be a channel's "
             "folder. Choose a folder inside it, or another folder.";
    case AppFolderRelation::inside:
    case AppFolderRelation::none:
      break;
  }
  return "This folder is inside the folder where Tavlen keeps its own settings, so it can't be a channel's "
         "folder. Choose another folder.";
}

// The lock ends with this statement, so the disk reads of the comparison run without it.
std::vector<std::filesystem::path> copy_app_folders(core::AppState& state) { return *state.app_folders.lock(); }

}  // namespace

std::filesystem::path rebuilt_from_components(const std::filesystem::path& path) {
  std::filesystem::path out;
  // A trailing separator shows up as an empty last part: "/a//./b/" gives /a/b.
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  return out;
}

bool folders_match_folded(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (std::equal(a.begin(), a.end(), b.begin(), b.end())) return true;
  return base::fold_name_key(platform::path_text_lossy(a)) == base::fold_name_key(platform::path_text_lossy(b));
}

std::filesystem::path guard_path_forms(const std::filesystem::path& path) {
  // Component by component: whatever exists so far is made canonical (links resolved, as the
  // system would follow them); a name below it that does not exist yet is appended, and a ".."
  // after such a name takes it off again, as making the folders would. So a path through a
  // missing folder and back ("a/missing/../b") names the folder it would make.
  const std::filesystem::path plain = rebuilt_from_components(path);
  std::filesystem::path out = plain.root_path();
  for (const auto& part : plain.relative_path()) {
    if (part == "..") {
      out = has_parent_folder(out) ? out.parent_path() : out / part;
    } else {
      out /= part;
    }
    // Done after each part, so that a following ".." leaves the link's target: with /a/l leading
    // to /b/c, "/a/l/.." is /b, not /a.
    if (auto canonical = platform::canonical_path(out)) out = std::move(*canonical);
  }
  // A missing relative "a/.." can take off its only name and leave nothing.
  if (out.empty()) return plain;
  return out;
}

std::optional<std::string> refuse_app_folder(const std::filesystem::path& folder,
                                             const std::vector<std::filesystem::path>& app_folders) {
  for (const auto& app : app_folders) {
    const AppFolderRelation relation = app_folder_relation(folder, guard_path_forms(app));
    if (relation != AppFolderRelation::none) return app_folder_refusal(relation);
  }
  return std::nullopt;
}

std::optional<std::string> check_not_app_folder(core::AppState& state, const std::filesystem::path& folder) {
  const std::vector<std::filesystem::path> copy = copy_app_folders(state);
  if (copy.empty()) return std::nullopt;
  return refuse_app_folder(guard_path_forms(folder), copy);
}

std::optional<std::string> check_not_in_app_folder(core::AppState& state, const std::filesystem::path& folder) {
  const std::vector<std::filesystem::path> copy = copy_app_folders(state);
  if (copy.empty()) return std::nullopt;
  const std::filesystem::path form = guard_path_forms(folder);
  for (const auto& app : copy) {
    const AppFolderRelation relation = app_folder_relation(form, guard_path_forms(app));
    // A folder that only holds one is passed over and the search goes on: for /h/T with app
    // folders /h/T/data and /h/T, the first is held and passes, the second is equal and refuses.
    if (relation == AppFolderRelation::is || relation == AppFolderRelation::inside) {
      return app_folder_refusal(relation);
    }
  }
  return std::nullopt;
}

}  // namespace tavlen::workspaces
