#include "bring_in/unfinished_copies.h"

#include "base/whole_file.h"
#include "bring_in/copy_folder_in.h"
#include "core/log.h"
#include "core/log_pseudonym.h"
#include "platform/beneath.h"
#include "platform/process_id.h"
#include "platform/walk.h"

namespace tavlen::bring_in {

namespace {

bool holds_copy_marker(int staging) {
  const std::string text = unfinished_copy_marker_text();
  auto status = platform::entry_status_at(staging, kUnfinishedCopyMarker);
  if (!status || status->kind != platform::EntryKind::File || status->size != text.size()) return false;
  auto read = base::read_whole_file_at(staging, kUnfinishedCopyMarker, text.size() + 1);
  return read && *read == text;
}

}  // namespace

std::uint64_t sweep_unfinished_copies_in(const std::filesystem::path& folder) {
  auto workspace = platform::open_folder(folder);
  if (!workspace) return 0;
  auto entries = platform::list_folder_at(workspace->fd());
  if (!entries) return 0;
  const std::uint64_t self = platform::this_process_id();
  std::uint64_t removed = 0;
  for (const platform::ListedEntry& entry : *entries) {
    if (entry.kind != platform::EntryKind::Folder) continue;
    const auto process = staging_folder_process(entry.name);
    if (!process || (*process != self && platform::process_may_be_running(*process))) continue;
    auto staging = platform::open_folder_beneath(workspace->fd(), entry.name, false);
    if (!staging || !holds_copy_marker(staging->fd())) continue;
    if (platform::remove_tree_at(workspace->fd(), entry.name)) ++removed;
  }
  return removed;
}

void sweep_unfinished_copies(const core::AppConfig& config) {
  for (const auto& record : config.workspace_folders) {
    if (const std::uint64_t removed = sweep_unfinished_copies_in(record.path); removed > 0) {
      core::log_info("desktop_lib::commands", "[bring-in] removed " + std::to_string(removed) +
                                                  " unfinished folder copies from " + core::isolate_text(record.path));
    }
  }
}

}  // namespace tavlen::bring_in
