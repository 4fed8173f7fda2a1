// The vault stamp: the six identity fields of a folder's `.context/config.json`, read strictly and
// streamed through an 8 KiB buffer (values of other keys are checked and skipped, never kept), so
// a record of any size costs bounded memory. Used by the session gate and by `peek_vault_stamp`.
// Keeps no state; takes no lock.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/call.h"
#include "json/record.h"
#include "json/value.h"

namespace tavlen::vaults {

// Absent fields are a missing key or JSON null.
struct VaultStamp {
  std::optional<std::string> organization_id;
  std::optional<std::string> server_vault_id;
  std::optional<std::string> account_user_id;
  std::optional<std::string> server;
  std::optional<json::Value> detached_from;  // any JSON value
  std::optional<std::string> brought_in;
  friend bool operator==(const VaultStamp&, const VaultStamp&) = default;
};

// None when the path is not a folder (links followed) or holds no record. Failures: "Couldn't read
// the channel config {path}: {cause}" (an open failure other than not-found, also logged under
// [io]; or, unlogged, any fault of the text: empty, invalid, trailing text, not an object, a field
// of the wrong type or given twice, a read error part-way).
std::expected<std::optional<VaultStamp>, std::string> read_vault_stamp(const std::filesystem::path& folder);

// Command `peek_vault_stamp` {path}: null, or the stamp with all six keys (absent ones null).
void peek_vault_stamp_command(core::Call call, core::Managed& app);

}  // namespace tavlen::vaults

template <>
struct tavlen::json::Describe<tavlen::vaults::VaultStamp> {
  using T = tavlen::vaults::VaultStamp;
  static constexpr auto record = json::record<T>("VaultStamp",
      json::field("organizationId", &T::organization_id),
      json::field("serverVaultId", &T::server_vault_id),
      json::field("accountUserId", &T::account_user_id),
      json::field("server", &T::server),
      json::field("detachedFrom", &T::detached_from),
      json::field("broughtIn", &T::brought_in));
};
