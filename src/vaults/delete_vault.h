// Sending a channel to the Bin (the freedesktop Trash): `delete_vault` moves the whole folder
// after its row of refusals, `bin_vault_context` moves only a `.context` folder this program made
// for the named channel. Nothing is deleted outright.
//
// Locks: the registry lock inside `unregister_vault_folder`, then `config_write_lock` around the
// settings clean-up; never both at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/call.h"
#include "json/value.h"

namespace tavlen::vaults {

// The text a refusal of a channel folder's own record or surroundings is wrapped in.
std::string not_binned(std::string_view reason);

// True when `path` names a disk's top: nothing of it is left once its separators are gone.
bool is_filesystem_root(const std::filesystem::path& path);

// The `.context` of `path` belongs to `vault_id`: its `serverVaultId` when that is a non-empty
// string, else its `detachedFrom.vaultId`; any other type of `serverVaultId` belongs to nobody.
bool context_belongs_to(const json::Value& record, std::string_view vault_id);

// `delete_vault` {path, others?, goAhead?} -> null. Refusals in order: a workspace's folder, not a
// folder, a disk's top, the folder's own brought-in record (unless goAhead), nesting, the
// program's own folders. Then every registered channel of the folder is closed, the folder goes
// to the Bin, `vault-folder-gone` is emitted for each channel closed, and the folder leaves the
// recent list and the last channel.
void delete_vault_command(core::Call call, core::Managed& app);

// `bin_vault_context` {path, vaultId} -> true when `.context` went to the Bin, false when it was
// left alone (missing, a link, not made here, or another channel's).
void bin_vault_context_command(core::Call call, core::Managed& app);

}  // namespace tavlen::vaults
