// The channel identity record `.context/config.json`: a JSON object that ties a folder to a channel
// on the account server. Native writers read the whole object, change only their keys and write it
// back whole (compact, keys in byte order) through the atomic writer, so keys they do not know
// survive. Every read-modify-write of one folder's record, from any writer in the process, holds
// that folder's record lock (`lock_channel_record`, keyed by the folder's canonical path); the
// lock is taken alone, never under the registry lock. A `.context` that is a link is never
// followed by the detach and forget commands.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "workspaces/channel_record_lock.h"

#include "core/call.h"
#include "json/value.h"
#include "vaults/registry.h"

namespace tavlen::vaults {

inline constexpr std::string_view kLinkedContextRefused =
    "This channel's .context folder is a link, which the app does not follow.";
inline constexpr std::string_view kDetachRecordNotObject = "the detach record must be an object";

// The whole file's bytes, following links; none when it is missing (ENOENT, or a component on
// the way is not a folder). Other failures: the system's error text, or "not a regular file" for
// a pipe, socket or device.
std::expected<std::optional<std::string>, std::string> read_file_if_present(
    const std::filesystem::path& path);

// `folder` / ".context" / "config.json", joined as given.
std::filesystem::path channel_config_path(const std::filesystem::path& folder);

// The lock every writer of the folder's record holds: workspaces/channel_record_lock.h.
using workspaces::lock_channel_record;

// True when the folder's `.context`, looked at without following links, is a link.
bool context_is_link(const std::filesystem::path& folder);

// The record read leniently: the parsed value (any JSON type; a repeated key keeps its later
// value), or none when the file or `.context` is missing. Failures: the system's error text for a
// read error, "Couldn't read the channel config {path}: {fault}" for text that is not JSON.
std::expected<std::optional<json::Value>, std::string> read_channel_record(
    const std::filesystem::path& folder);

// The identity check: the record object when its `serverVaultId` is a string equal byte for byte
// to `vault_id`; none when it is not, or there is no record or no object; failures as above.
std::expected<std::optional<json::Value>, std::string> read_channel_config(
    const std::filesystem::path& folder, std::string_view vault_id);

// Writes the record compact with keys in byte order, atomically, creating missing folders. A record
// whose text would not read back fails with "Couldn't write the channel config: {fault}" and
// writes nothing; a failed write answers the atomic writer's message.
std::expected<void, std::string> write_channel_config(const std::filesystem::path& folder,
                                                      const json::Value& record);

// The member `key` of an object when it is a string; none otherwise.
std::optional<std::string_view> string_member_of(const json::Value& record, std::string_view key);

// Both paths can be made canonical and the canonical forms are equal.
bool same_canonical_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The bodies of `detach_vault_folder` and `forget_vault_identity`: true when the record was
// rewritten, false when it does not belong to `vault_id` (nothing closed or written). A match
// closes every registered channel on the folder first, then rewrites the record under its lock.
std::expected<bool, std::string> detach_vault_folder(LockedVaultRegistry& registry,
                                                     const std::filesystem::path& folder,
                                                     std::string_view vault_id,
                                                     const json::Value& detached_from);
std::expected<bool, std::string> forget_vault_identity(LockedVaultRegistry& registry,
                                                       const std::filesystem::path& folder,
                                                       std::string_view vault_id);

// The handlers of `detach_vault_folder` {path, vaultId, detachedFrom} and `forget_vault_identity`
// {path, vaultId}, once the registry is reached: answer true or false.
void detach_vault_folder_command(core::Call call, LockedVaultRegistry& registry);
void forget_vault_identity_command(core::Call call, LockedVaultRegistry& registry);

}  // namespace tavlen::vaults
