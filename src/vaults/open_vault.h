// Opening a channel in the foreground: the one body behind `open_vault` and `create_vault`, the
// free-name rule for a new channel folder, and the two command handlers.
//
// Locks: the registry lock alone (twice, the services started in between, outside it), then
// `config_write_lock` alone for the recent list, after the registry lock has been released.
// Entries taken out of the registry are let go after the registry lock is released.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include "core/call.h"
#include "core/settings.h"
#include "records/vault_answers.h"

namespace tavlen::vaults {

struct WorkspaceFolder;

// The workspace folders of the settings, for `refuse_workspace_folder`: every `workspace_folders`
// record, then every `local_workspaces` folder whose mark is a kept-here mark.
std::vector<WorkspaceFolder> recorded_workspace_folders(const core::AppConfig& settings);

// The channel's display name: the folder's last component when there is one and it is valid text,
// else the whole path text without trailing separators (unchanged when nothing would be left).
std::string vault_display_name(const std::filesystem::path& folder);

// Asks the session gate first ("Sign in to open this channel."), then the folder guards; grants
// the page read access to the folder (held by its registry entry, scope_grants.h). Registers
// `folder` as the foreground channel with a fresh epoch (or promotes it when it is held in the
// background), starts its services and one index rebuild, puts it first in the recent list and
// as the last channel in the settings, emits `vault-opened` and answers the record. A failure before
// the registration changes nothing; a failure to save the settings leaves the channel open.
std::expected<records::VaultOpened, std::string> open_foreground_vault(core::Managed& app,
                                                                       const std::string& folder);

// `open_foreground_vault`, logging "[open_vault] failed for {}: {}" on failure.
std::expected<records::VaultOpened, std::string> open_vault_logged(core::Managed& app,
                                                                   const std::string& folder);

// `parent`/`name` when nothing is there (a dangling link counts as free, as does a candidate
// whose check fails), else "name 2" up to "name 99", the first free one; none when all are taken.
std::optional<std::filesystem::path> free_vault_folder_name(const std::filesystem::path& parent,
                                                            const std::string& name);

// Makes `path` (its missing parents first); fails with "There is already a folder at {}. Choose
// another place." when anything is there, or "Couldn't create the folder {}: {}".
std::expected<void, std::string> create_new_vault_folder(const std::filesystem::path& path);

// `open_vault_in_root` {path, create?, newFolder?} -> VaultOpened; makes the folder first when asked.
void open_vault_in_root_command(core::Call call, core::Managed& app);
// `open_vault` {path} -> VaultOpened.
void open_vault_command(core::Call call, core::Managed& app);
// `pick_vault` {} -> VaultOpened of the folder the person picked, or null when they cancelled.
void pick_vault_command(core::Call call, core::Managed& app);
// `create_vault` {parent, name} -> VaultOpened of the new folder.
void create_vault_command(core::Call call, core::Managed& app);

}  // namespace tavlen::vaults
