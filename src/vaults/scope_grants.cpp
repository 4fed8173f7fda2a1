/*
 * Counts the live grants of each normalised folder in one process-wide table and tells whether a
 * path lies in a granted folder. A token adds one when built and takes one off when destroyed, and
 * a row is erased at zero, so the check needs to look only at the keys.
 */
#include "vaults/scope_grants.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "vaults/channel_paths.h"

namespace tavlen::vaults {
namespace {

struct ScopeTable {
  std::mutex mutex;
  std::map<std::filesystem::path, std::size_t> grants;  // normalised folder -> live grants
};

ScopeTable& table() {
  static ScopeTable* scopes = new ScopeTable();  // outlives every channel thread at exit
  return *scopes;
}

// Compares whole components, so "/v/ab" is not in "/v/a" although its text starts the same way.
// The folder itself counts as inside; a path that ends before the folder does is outside.
bool lies_in(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

ScopeGrant::ScopeGrant(std::filesystem::path folder) : folder_(normalize_lexically(folder)) {
  ScopeTable& scopes = table();
  std::lock_guard lock(scopes.mutex);
  // `folder_` is already normalised, so the destructor finds the same row.
  ++scopes.grants[folder_];
}

ScopeGrant::~ScopeGrant() {
  ScopeTable& scopes = table();
  std::lock_guard lock(scopes.mutex);
  auto it = scopes.grants.find(folder_);
  if (it != scopes.grants.end() && --it->second == 0) scopes.grants.erase(it);
}

std::shared_ptr<const ScopeGrant> grant_folder_scopes(const std::filesystem::path& folder) {
  return std::make_shared<const ScopeGrant>(folder);
}

bool scopes_allow(const std::filesystem::path& path) {
  const std::filesystem::path normal = normalize_lexically(path);
  ScopeTable& scopes = table();
  std::lock_guard lock(scopes.mutex);
  return std::any_of(scopes.grants.begin(), scopes.grants.end(),
                     [&](const auto& grant) { return lies_in(normal, grant.first); });
}

}  // namespace tavlen::vaults
