// The brought-in mark: the key `broughtIn` of a folder's channel identity record
// (vaults/channel_identity_record.h), the id of the channel the folder was brought in for. A
// folder is the program's own while its record carries the mark and no synced channel with
// another id (`serverVaultId`) has claimed it. The folder is used as given; its `.context` is
// looked at without following a link. `mark_brought_in_record` holds the folder's record lock
// around its read, change and write; reading takes no lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/call.h"

namespace tavlen::bring_in {

enum class BroughtInState { own, free, unknown };
std::string_view brought_in_state_word(BroughtInState state);  // "own", "free", "unknown"

// Own, free, or unknown when the `.context` is a link or its record cannot be judged. Never fails.
BroughtInState read_brought_in_state(const std::filesystem::path& folder);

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
