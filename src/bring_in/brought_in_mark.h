// Setting the brought-in mark (the reading is vaults/brought_in_state.h) and the two commands.
// The folder is used as given; its `.context` is looked at without following a link.
// `mark_brought_in_record` holds the folder's record lock around its read, change and write.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/call.h"

namespace tavlen::bring_in {

// Sets `broughtIn` to `vault_id` unless another synced channel owns the record; true when the mark
// stands afterwards. False, with nothing written, for an empty id, a `.context` that is missing,
// a file or a link, or a record that is not an object; a `.context` is never created. Fails with
// the read failure's text, "Couldn't read the channel config {path}: {fault}", or the writer's.
std::expected<bool, std::string> mark_brought_in_record(const std::filesystem::path& folder,
                                                        std::string_view vault_id);

// brought_in_state {path} -> "own" | "free" | "unknown".
void brought_in_state_command(core::Call call, core::Managed& app);
// mark_brought_in {path, vaultId} -> true | false.
void mark_brought_in_command(core::Call call, core::Managed& app);

}  // namespace tavlen::bring_in
