// The `clear_bring_in_leftovers` command: moves to the Bin every `.context` folder that an earlier
// channel left below a chosen folder. Refuses before moving anything when the folder must not be
// touched or when a live channel's folder lies inside: a synced one, a known one with its index,
// one open in this program, or one kept here (a kept-here record). Each leftover is checked again
// right before the first move. Locks: the settings cache's lock to copy the settings, the registry
// lock for each look-up and removal; none across steps.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/call.h"

namespace tavlen::bring_in {

// The body: how many `.context` folders went to the Bin, or the refusal.
std::expected<std::uint64_t, std::string> clear_bring_in_leftovers(core::Managed& app, const std::filesystem::path& path,
                                                                   const std::vector<std::filesystem::path>& given);

// clear_bring_in_leftovers {path, known} -> the count.
void clear_bring_in_leftovers_command(core::Call call, core::Managed& app);

}  // namespace tavlen::bring_in
