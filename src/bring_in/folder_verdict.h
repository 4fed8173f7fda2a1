// The judgement of an outside folder before it becomes a channel's folder: either one sentence
// that refuses it, or its census with what the bring-in dialog shows beside it (a passed ceiling,
// the sync tool already keeping it, and the channels' folders in its way). The checks run in a
// fixed order and the first refusal ends them; the workspace-folder refusal comes last and rides
// on a judged answer. Reads the disk only; takes no lock; two checks may run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bring_in/census_walk.h"
#include "core/settings.h"
#include "notes/file_types.h"
#include "records/bring_in_records.h"

namespace tavlen::bring_in {

// The three limits of one bring-in; a limit is passed only when exceeded.
struct BringInCeiling {
  std::uint64_t entries = kCensusEntryLimit;
  std::uint64_t notes = 5'000;
  std::uint64_t bytes = 2'147'483'648;
};

struct BringInCheck {
  std::string path;  // the folder's plain form: canonical once known, else as passed
  std::optional<std::string> refusal;
  std::optional<FolderCensus> census;
  std::optional<std::string> ceiling;   // only when a synced channel's id is accepted
  std::optional<std::string> sync_tool; // "Obsidian Sync" or "git"
  std::vector<records::InTheWay> in_the_way;  // only with the refusal they cause
};

// What the check needs to know about this computer and the caller.
struct BringInInputs {
  core::AppConfig settings;
  std::filesystem::path folder;  // as passed
  std::optional<std::filesystem::path> vaults_root;
  std::optional<std::filesystem::path> home;
  std::vector<std::filesystem::path> known;  // the caller's channel folders, after the settings' recent ones
  std::optional<std::string> accept_vault;   // the synced channel the folder is meant for
  std::optional<notes::FileTypeList> list;   // none: the folder's own
  std::vector<std::filesystem::path> app_folders;
};

// The program's own folders first (skipped when the list is empty), then the verdict over the
// settings' recent channel folders followed by `known`, then the workspace-folder refusal.
BringInCheck check_bring_in_folder(const BringInInputs& inputs);

// The ordered checks of one folder against the known channel folders.
BringInCheck bring_in_verdict(const std::filesystem::path& folder,
                              const std::optional<std::filesystem::path>& vaults_root,
                              const std::optional<std::filesystem::path>& home,
                              const std::vector<std::filesystem::path>& known,
                              const std::optional<std::string>& accept_vault,
                              const BringInCeiling& ceiling, const notes::FileTypeList* list);

// The refused shape: the plain form of `path` and the text.
BringInCheck folder_check_entry(const std::filesystem::path& path, std::string refusal);

// `canonical_plain_path` of each known folder, in order.
std::vector<std::string> collect_bring_in_listing(const std::vector<std::filesystem::path>& known);

}  // namespace tavlen::bring_in
