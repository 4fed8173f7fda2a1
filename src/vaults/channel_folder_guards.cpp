#include "vaults/channel_folder_guards.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "platform/paths.h"

namespace tavlen::vaults {

namespace {

// NFC, full upper case, full lower case, NFC: names equal in any case or composition get one key.
std::string fold_key(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  if (U_SUCCESS(status)) s = nfc->normalize(s, status);
  s.toUpper(icu::Locale::getRoot());
  s.toLower(icu::Locale::getRoot());
  if (U_SUCCESS(status)) s = nfc->normalize(s, status);
  std::string out;
  s.toUTF8String(out);
  return out;
}

// A path rebuilt from its components: repeated separators and "." dropped, no trailing separator.
std::filesystem::path rebuilt(const std::filesystem::path& path) {
  std::filesystem::path out;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  return out;
}

std::filesystem::path canonical_or_given(const std::filesystem::path& path) {
  auto canonical = platform::canonical_path(path);
  return canonical ? *canonical : rebuilt(path);
}

// `inner` is `outer` or lies inside it, whole components compared.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

bool has_parent(const std::filesystem::path& path) {
  return path.has_relative_path() && path.relative_path().begin() != path.relative_path().end() &&
         path.parent_path() != path;
}

}  // namespace

bool is_same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (std::equal(a.begin(), a.end(), b.begin(), b.end())) return true;
  return fold_key(platform::path_text_lossy(a)) == fold_key(platform::path_text_lossy(b));
}

std::filesystem::path guard_path_forms(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> set_aside;
  std::filesystem::path at = rebuilt(path);
  if (path.is_absolute() && at.empty()) at = path.root_path();
  for (;;) {
    if (auto canonical = platform::canonical_path(at)) {
      std::filesystem::path out = *canonical;
      for (auto it = set_aside.rbegin(); it != set_aside.rend(); ++it) out /= *it;
      return out;
    }
    if (!at.has_filename() || at.filename() == ".." || !has_parent(at)) return rebuilt(path);
    set_aside.push_back(at.filename());
    at = at.parent_path();
  }
}

std::optional<std::string> refuse_app_folder(const std::filesystem::path& folder,
                                             const std::vector<std::filesystem::path>& app_folders) {
  for (const auto& app : app_folders) {
    const std::filesystem::path form = guard_path_forms(app);
    std::filesystem::path step = form;
    for (bool first = true;; first = false) {
      if (is_same_folder(folder, step)) {
        if (first) {
          return "This is the folder where Tavlen keeps its own settings, so it can't be a "
                 "channel's folder. Choose another folder.";
        }
        return "This folder holds the folder where Tavlen keeps its own settings, so it can't be a "
               "channel's folder. Choose a folder inside it, or another folder.";
      }
      if (!has_parent(step)) break;
      step = step.parent_path();
    }
    for (std::filesystem::path up = folder; has_parent(up);) {
      up = up.parent_path();
      if (is_same_folder(up, form)) {
        return "This folder is inside the folder where Tavlen keeps its own settings, so it can't "
               "be a channel's folder. Choose another folder.";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_not_app_folder(core::AppState& state, const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> copy = *state.app_folders.lock();
  if (copy.empty()) return std::nullopt;
  return refuse_app_folder(folder, copy);
}

std::string workspace_label(const std::optional<std::string>& name) {
  return name ? "the workspace " + *name : "a workspace";
}

std::optional<std::string> refuse_workspace_folder(const std::filesystem::path& path,
                                                   const std::vector<WorkspaceFolder>& workspaces) {
  const std::filesystem::path target = guard_path_forms(path);
  for (const auto& workspace : workspaces) {
    const std::filesystem::path folder = guard_path_forms(workspace.path);
    if (std::equal(folder.begin(), folder.end(), target.begin(), target.end())) {
      return "This is the folder for " + workspace.label + ". Choose a folder inside it, or another folder.";
    }
    if (is_within(folder, target)) {
      return "This folder holds the folder for " + workspace.label +
             ". Choose a folder inside it, or another folder.";
    }
  }
  return std::nullopt;
}

std::optional<std::string> refuse_nested_channels(const std::filesystem::path& folder,
                                                  const std::optional<std::filesystem::path>& vaults_root,
                                                  const std::optional<std::filesystem::path>& home,
                                                  const std::vector<std::filesystem::path>& channel_folders) {
  const std::filesystem::path f = canonical_or_given(folder);
  if (!has_parent(f)) return "It is the top of a disk.";
  if (home && is_within(canonical_or_given(*home), f)) return "It is your home folder, or holds it.";
  if (vaults_root && is_within(canonical_or_given(*vaults_root), f)) {
    return "It is the folder your workspaces live in, or holds it.";
  }
  for (const auto& entry : channel_folders) {
    if (entry.filename().native() == kWalkSentinelName) {
      return "This folder is too large to check for other channels inside it.";
    }
  }
  std::vector<std::filesystem::path> forms;
  for (const auto& entry : channel_folders) forms.push_back(canonical_or_given(entry));
  for (const auto& e : forms) {
    if (is_within(e, f)) return "Another channel's folder is inside it.";
  }
  for (const auto& e : forms) {
    if (!std::equal(f.begin(), f.end(), e.begin(), e.end()) && is_within(f, e)) {
      return "It is inside another channel's folder.";
    }
  }
  return std::nullopt;
}

}  // namespace tavlen::vaults
