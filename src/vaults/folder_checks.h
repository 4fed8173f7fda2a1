// The page's questions about a folder before it acts on it: may a channel's folder go to the Bin,
// does a new channel's folder still hold nothing of the person's (and then take it back), is a
// folder there. They read the disk; only `discard_new_vault_folder` changes anything.
//
// Locks: `discard_new_vault_folder` takes the registry lock inside `unregister_vault_folder`, then
// `config_write_lock` around its settings change; the others take none of their own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/call.h"

namespace tavlen::vaults {

// Whether a folder is there: "present" (a folder, links followed), "missing" (something else,
// or nothing while its parent folder can be seen), or "unknown" (it cannot be told).
std::string_view folder_presence(const std::filesystem::path& path);

// The sentence that says why the channel folder `path` may not go to the Bin, or none: a
// recorded workspace's folder, then the nesting rules over the channel folders found in it.
std::optional<std::string> vault_bin_refusal(core::Managed& app, const std::filesystem::path& path,
                                             const std::vector<std::filesystem::path>& others);

// `vault_bin_refusal` {path, others} -> the refusal or null.
void vault_bin_refusal_command(core::Call call, core::Managed& app);
// `discard_new_vault_folder` {path} -> true when the folder held only `.context` and `.DS_Store`
// and went to the Bin (its channel closed, its recent rows and last-channel mark gone).
void discard_new_vault_folder_command(core::Call call, core::Managed& app);
// `folder_holds_nothing` {path} -> true when a channel folder in a workspace's folder holds only
// its `.context` folder and the files the system and file browsers leave behind.
void folder_holds_nothing_command(core::Call call, core::Managed& app);
// `folder_presence` {path} -> "present" / "missing" / "unknown".
void folder_presence_command(core::Call call, core::Managed& app);
// `folder_exists` {path} -> true when it is a folder (links followed).
void folder_exists_command(core::Call call, core::Managed& app);

}  // namespace tavlen::vaults
