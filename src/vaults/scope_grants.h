// The folders the page may read through the shell's file-system access scope and its asset-protocol
// scope (both are granted and taken back together). A foreground open grants its channel's folder,
// with everything below it, and keeps the grant in the registry entry; the grant goes when the last
// token for that folder is released, that is when the last entry holding it leaves the registry.
// Nothing is granted from the start.
//
// Locks: one process-wide mutex around the table, held only to change or read it; never while
// anything else is locked by this module. Tokens may be released on any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

namespace tavlen::vaults {

// Holds one grant of one folder while it lives.
class ScopeGrant {
 public:
  explicit ScopeGrant(std::filesystem::path folder);
  ~ScopeGrant();
  ScopeGrant(const ScopeGrant&) = delete;
  ScopeGrant& operator=(const ScopeGrant&) = delete;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// Allows `folder` (recursively) in both scopes until the answer and every copy of it are released.
// Grants of one folder are counted: it leaves the scopes with its last grant.
std::shared_ptr<const ScopeGrant> grant_folder_scopes(const std::filesystem::path& folder);

// Whether `path` is a granted folder or lies below one, compared component by component after
// "." segments and repeated separators are dropped (the caller passes canonical paths).
bool scopes_allow(const std::filesystem::path& path);

}  // namespace tavlen::vaults
