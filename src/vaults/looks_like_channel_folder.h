// Whether a folder looks like a channel's folder, and the `is_vault` command built on it.
// Reads the disk only; takes no lock.
#pragma once

#include <filesystem>

#include "core/call.h"

namespace tavlen::vaults {

// True when `folder/.context` is a folder (a link to a folder counts), or when a file directly in
// the folder (not a folder, not a link) has a markdown extension: the part after the name's last
// "." (which must not be its first character) is "md", "mdx" or "markdown" in any ASCII case.
// Every file-system error answers false.
bool looks_like_channel_folder(const std::filesystem::path& folder);

// `is_vault` {path: string} -> true / false.
void is_vault_command(core::Call call, core::Managed& app);

}  // namespace tavlen::vaults
