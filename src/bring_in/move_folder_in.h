// The last step of an arrival: the folder stays (it already lies in the workspace's folder), is
// copied (a sync tool keeps it, or its rename would cross disks) or is moved by a rename that never
// replaces, recorded in the moves record before it happens and leaving a link at the old place.
// Locks: the registry lock inside `unregister_vault_folder` first and apart; then, for a move
// only, `bring_in_move_lock` from the tests of the rename to the link, released before any copy.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"

namespace tavlen::bring_in {

enum class ArrivalOutcome { moved, copied, stays };

// "moved", "copied" or "stays".
const char* arrival_outcome_text(ArrivalOutcome outcome);

// Why a folder was not brought in; `file` and `why` only for one file that could not be copied.
struct BringInError {
  std::string message;
  std::optional<std::string> file;
  std::optional<std::string> why;
};

// The error as a JSON object, keys `file`, `message`, `why`, the optional ones only when set.
std::string write_bring_in_error(const BringInError& error);

enum class BringInWay { stays, copy, move };

// Stays when `from` lies at or under the workspace's folder (letter case not counting); copy when
// a file-sync service under the home folder, a OneDrive folder, Obsidian Sync or git keeps it;
// move otherwise. Paths are compared in their canonical forms.
BringInWay choose_bring_in_way(const std::filesystem::path& from, const std::filesystem::path& workspace,
                               const std::optional<std::filesystem::path>& home);

struct MoveInRequest {
  std::filesystem::path from;
  std::filesystem::path to;
  std::filesystem::path workspace;   // canonical
  std::optional<std::filesystem::path> home;
  std::filesystem::path space_folder;  // whose disk must hold a copy
  std::vector<std::filesystem::path> left_out;  // relative to `from`
  std::filesystem::path record;      // moved-folders.json
};

std::expected<ArrivalOutcome, BringInError> move_folder_in(core::Managed& app, const MoveInRequest& request);

}  // namespace tavlen::bring_in
