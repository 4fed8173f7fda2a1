// The `discard_brought_in_context` command: moves one folder's own `.context` to the Bin when this
// program made it and its record names no synced, detached or kept-here channel; otherwise answers
// false and changes nothing. Locks: the registry lock inside `unregister_vault_folder`.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/call.h"

namespace tavlen::bring_in {

// True when the `.context` went to the Bin; false when it did not qualify.
std::expected<bool, std::string> discard_brought_in_context(core::Managed& app, const std::filesystem::path& folder);

// discard_brought_in_context {path} -> bool.
void discard_brought_in_context_command(core::Call call, core::Managed& app);

}  // namespace tavlen::bring_in
