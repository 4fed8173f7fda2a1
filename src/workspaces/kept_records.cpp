/*
 * Rewrites the records of the chosen channels one by one and then the workspace's mark, stopping
 * at the first failure. Each channel goes through keep_channel, which reads the old record, saves
 * its bytes in the caller's roll-back list and writes the reduced record. Nothing is undone here:
 * the caller holds the list and restores from it. The one piece of shared state is the installed
 * close function, an atomic pointer loaded once per call.
 */
#include "workspaces/kept_records.h"

#include <atomic>

#include "base/whole_file.h"
#include "core/error.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "workspaces/channel_record_lock.h"
#include "workspaces/disk_fault_seam.h"
#include "workspaces/local_folder_names.h"
#include "workspaces/local_workspace_records.h"
#include "workspaces/workspace_iterators.h"

namespace tavlen::workspaces {

namespace {

namespace fs = std::filesystem;

// Null until a closer is installed. The release store and the acquire load pair up, so a thread
// that sees the pointer also sees what was written before the install.
std::atomic<CloseChannelAtFolder>& installed_unregister() {
  static std::atomic<CloseChannelAtFolder> close{nullptr};
  return close;
}

json::Value server_and_org(const std::string& server, const std::string& org_id) {
  json::Value target = json::Value::object();
  target.set("orgId", org_id);
  target.set("server", server);
  return target;
}

// A record that does not parse is still replaced, just without `broughtIn`. For example,
// {"broughtIn":"x","server":"s"} becomes {"broughtIn":"x","docs":{},"keptOnThisComputer":true},
// and an empty `broughtIn` is dropped.
std::expected<void, std::string> keep_channel(const fs::path& channel, std::vector<RollbackEntry>& rollback) {
  auto held = lock_channel_record(channel);
  const fs::path file = channel / ".context" / kChannelRecordFile;
  auto bytes = base::read_whole_file(file);
  if (!bytes) {
    auto context = core::io_error_context("read the channel's record", file);
    // An error number of 0 carries no system cause, so the reader's own text is reported instead.
    if (bytes.error().error_number == 0) return std::unexpected(core::report_io_error(context, bytes.error().text));
    return std::unexpected(core::report_io_error(context, bytes.error().error_number));
  }
  json::Value record = json::Value::object();
  if (auto old = json::parse(*bytes)) {
    if (const json::Value* brought_in = old->find("broughtIn")) {
      if (auto text = brought_in->as_string(); text && !text->empty()) record.set("broughtIn", *brought_in);
    }
  }
  record.set("docs", json::Value::object());
  record.set("keptOnThisComputer", true);
  // Added before the write, so the list also covers a record whose write fails. `bytes` is moved
  // from here and must not be read afterwards.
  rollback.push_back(RollbackEntry{file, std::move(*bytes)});
  if (std::error_code fault = injected_disk_fault(kWriteKeptRecord, channel)) {
    return std::unexpected(core::report_io_error(core::io_error_context("write the file", file), fault));
  }
  // Passes the held lock on, because the overload without it would lock the same record again on
  // this thread.
  return write_context_record(channel, kChannelRecordFile, record, held);
}

}  // namespace

void install_channel_unregister(CloseChannelAtFolder close) {
  installed_unregister().store(close, std::memory_order_release);
}

std::expected<void, std::string> write_kept_records(core::Managed& app, const std::vector<std::string>& channels,
                                                    const std::string& workspace, const records::WorkspaceKey& key,
                                                    std::vector<RollbackEntry>& rollback) {
  const CloseChannelAtFolder close = installed_unregister().load(std::memory_order_acquire);
  for (const auto& channel : channels) {
    // Closing comes before keep_channel takes the record lock, so the closer never runs under it.
    if (close) close(app, channel);
    if (auto kept = keep_channel(channel, rollback); !kept) return kept;
  }
  json::Value mark = json::Value::object();
  mark.set("endedFrom", server_and_org(key.server, key.org_id));
  mark.set("keptOnThisComputer", true);
  mark.set("name", path_display_string(workspace).name);
  // A sync target survives only if it differs from the place that ended. With org A ended on a
  // server, a target of A on that same server is dropped, while org B there is kept.
  if (auto syncing = read_workspace_syncing_to(workspace)) {
    if (syncing->org_id != key.org_id || !same_server(syncing->server, key.server)) {
      mark.set("syncingTo", server_and_org(syncing->server, syncing->org_id));
    }
  }
  // Both sides are compared as canonical text with sorted keys, so a different key order on disk
  // does not cause a write.
  if (auto old = read_workspace_mark(workspace); old && json::write_canonical(*old) == json::write_canonical(mark)) {
    return {};
  }
  if (std::error_code fault = injected_disk_fault(kWriteKeptMark, workspace)) {
    return std::unexpected(core::report_io_error(
        core::io_error_context("write the file", fs::path(workspace) / ".context" / kWorkspaceMarkFile), fault));
  }
  return write_context_record(workspace, kWorkspaceMarkFile, mark);
}

}  // namespace tavlen::workspaces
