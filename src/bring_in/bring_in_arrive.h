// The `bring_in_arrive` command: checks an outside folder again (the left-out list, the workspace,
// the folder and its new place, a stopped channel, the whole bring-in check) and then hands it to
// `move_folder_in`. Steps before the move only read and take no lock; the settings cache's lock
// and the program folders' lock are taken and released apart while the inputs are gathered.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bring_in/bring_in_check.h"
#include "bring_in/move_folder_in.h"
#include "core/call.h"

namespace tavlen::bring_in {

struct ArrivalInputs {
  BringInInputs check;  // the folder is `from` as sent; no accepted channel, no list
  std::filesystem::path to;
  std::filesystem::path workspace;
  std::vector<std::filesystem::path> workspace_folders;  // the recorded ones, as recorded
  std::vector<std::string> left_out;
  std::filesystem::path record;  // moved-folders.json
};

// True when the value is an object with the key "detachedFrom", whatever its value.
bool has_detached_from_key(const json::Value& value);

// The re-check in its order, then the move; the first refusal is the answer.
std::expected<ArrivalOutcome, BringInError> arrive_folder(core::Managed& app, const ArrivalInputs& inputs);

// bring_in_arrive {from, to, workspace, known, leftOut?} -> "moved" | "copied" | "stays"; a
// refusal answers the error object as its text.
void bring_in_arrive_command(core::Call call, core::Managed& app);

}  // namespace tavlen::bring_in
