// The folder of a server workspace on this computer: the rules a folder must pass to become one
// (each refusal a whole sentence the commands answer unchanged), the preparation of a chosen
// folder and the new `workspace_folders` list, the read-back of a recorded folder, the questions
// other subsystems ask about workspace and channel folders, and the names the application gives
// such folders (`folder_name_for`, `named_by_app`, `find_case_twin`).
//
// Comparisons rest on the resolved form of a path: its canonical form, or for a path that does
// not exist the canonical form of its nearest existing ancestor with the missing names joined
// back on. Paths are compared by whole components, byte for byte. Everything reads the disk
// afresh; nothing keeps state or takes a lock, so any thread may call it (`is_within_folder` runs
// under the registry lock).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/walk.h"
#include "records/settings_records.h"
#include "records/workspace_records.h"

namespace tavlen::workspaces {

using Refusal = std::optional<std::string>;  // nothing, or the sentence that refuses

// The resolved form described above; never fails (a path with no existing ancestor stays as given).
std::filesystem::path resolve_folder_path(const std::filesystem::path& path);

// The folder text the system-folder rules compare: the resolved path as text, "\" as "/", lower
// case (full Unicode), a leading "//?/" removed.
std::string folder_text(const std::filesystem::path& resolved);

// The path rules 1-10 (network share, full path, two dots, top of a disk, the system folders, the
// home folder and a folder that holds it); the home rules only with a home folder.
Refusal check_workspace_folder_path(const std::filesystem::path& path,
                                    const std::optional<std::filesystem::path>& home);

// The path rules, then: a file; a channel's folder or inside one (on disk, or one of
// `channel_folders`); inside another workspace's folder; holding another workspace's folder.
Refusal check_workspace_folder_choice(const std::filesystem::path& path,
                                      const std::optional<std::filesystem::path>& home,
                                      const std::vector<std::string>& channel_folders,
                                      const std::vector<std::string>& other_workspace_folders);

// Checks the chosen folder for `key`, makes it when only its last name is missing, and answers
// `records` without the key's records and with its new record last. Refusals: "Couldn't tell
// which workspace this folder is for.", the choice rules, "The folder it would go in is not there.
// Choose a folder that is, or connect the disk.", the I/O text for "create the workspace's folder".
std::expected<std::vector<records::WorkspaceFolderRecord>, std::string> prepare_workspace_folder(
    std::vector<records::WorkspaceFolderRecord> records, const records::WorkspaceKey& key,
    const std::string& path, const std::optional<std::filesystem::path>& home,
    const std::vector<std::string>& channel_folders, const std::vector<std::string>& further_folders);

// The first record of a complete key that still passes the path rules, as recorded; otherwise
// none (logging a warning under `desktop_lib::workspace_folder` when the record fails a rule).
std::optional<std::string> recorded_workspace_folder(const std::vector<records::WorkspaceFolderRecord>& records,
                                                     const records::WorkspaceKey& key,
                                                     const std::optional<std::filesystem::path>& home);

// The `path` of every record that does not belong to `key`, in list order.
std::vector<std::string> other_workspace_folders(const std::vector<records::WorkspaceFolderRecord>& records,
                                                 const records::WorkspaceKey& key);

// The vaults root, the earlier roots and each record's path, as given.
std::vector<std::string> channel_root_folders(const std::optional<std::string>& vaults_root,
                                              const std::vector<std::string>& previous_roots,
                                              const std::vector<records::WorkspaceFolderRecord>& records);

// The path's parent folder is one of the recorded folders.
bool in_recorded_workspace_folder(const std::filesystem::path& path,
                                  const std::vector<records::WorkspaceFolderRecord>& records);

// The path lies in the folder, both resolved (a folder lies in itself).
bool is_within_folder(const std::filesystem::path& folder, const std::filesystem::path& path);

// A folder, looked at without following links (a link to a folder is not one).
bool is_real_folder(const std::filesystem::path& path);

// The folder has a `.context` entry (a link counts) that holds more than a workspace mark.
bool is_channel_folder(const std::filesystem::path& folder);

// The name of the next entry of `listing` from `position` that is not "desktop.ini", ".DS_Store",
// "Thumbs.db" or an atomic writer's temporary file, as text; none at the end.
std::optional<std::string> next_meaningful_entry(const std::vector<platform::ListedEntry>& listing,
                                                 std::size_t& position);

// A folder name for a display name: bidirectional controls dropped, characters Windows refuses
// as "-", dots and spaces trimmed, " vault" after a reserved device stem, at most 255 bytes,
// "Vault" when empty.
std::string folder_name_for(std::string_view display_name);

// The folder name is B, "B N", "B (guest)" or "B (guest) N" (N from 2 to 999, no leading zero)
// with B the folder name for a display name that is not blank.
bool named_by_app(std::string_view folder_name, std::string_view display_name);

// The first entry of `parent` other than `own_name` whose name is `new_name` in any case.
std::optional<std::string> find_case_twin(const std::filesystem::path& parent, std::string_view own_name,
                                          std::string_view new_name);

// A key is complete when its server, orgId and accountUserId each hold more than white space.
bool key_is_complete(const records::WorkspaceKey& key);

}  // namespace tavlen::workspaces
