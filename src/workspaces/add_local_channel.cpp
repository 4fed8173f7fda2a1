/*
 * Makes a channel inside a workspace kept on this computer: a folder under a free name, then the
 * record that marks it as kept here. The command first reads both arguments, refuses the program's
 * own folders and requires a folder that reads as a local workspace, so no channel folder is made
 * before these checks pass. A failure ends the work with its text, and a folder already made is
 * not taken back.
 */
#include "workspaces/add_local_channel.h"

#include <system_error>

#include "core/args.h"
#include "core/error.h"
#include "json/record.h"
#include "json/value.h"
#include "workspaces/app_folder_guard.h"
#include "workspaces/disk_fault_seam.h"
#include "workspaces/local_folder_names.h"
#include "workspaces/local_workspace_records.h"
#include "workspaces/local_workspaces.h"
#include "workspaces/workspace_iterators.h"

namespace tavlen::workspaces {

namespace fs = std::filesystem;

std::expected<records::LocalChannel, std::string> make_local_channel(const fs::path& workspace,
                                                                    std::string_view name) {
  auto folder_name = local_folder_name(name, "channel");
  if (!folder_name) return std::unexpected(std::move(folder_name.error()));
  auto channel = free_folder_name(workspace, *folder_name);
  if (!channel) return std::unexpected(std::move(channel.error()));
  // An injected fault skips the making and leaves through the same error path as a real one.
  std::error_code error = injected_disk_fault(kCreateChannelFolder, *channel);
  if (!error) fs::create_directories(*channel, error);
  if (error) return std::unexpected(core::report_io_error(core::io_error_context("create the folder", *channel), error));
  // Asked only once the folder exists, so this failure leaves a folder without a record, as a
  // failed write can.
  if (std::error_code fault = injected_disk_fault(kWriteChannelRecord, *channel)) {
    return std::unexpected(core::report_io_error(
        core::io_error_context("write the file", *channel / ".context" / kChannelRecordFile), fault));
  }
  json::Value record = json::Value::object();
  record.set("docs", json::Value::object());
  record.set("keptOnThisComputer", true);
  if (auto written = write_context_record(*channel, kChannelRecordFile, record); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return path_display_string(*channel);
}

void add_local_channel_command(core::Call call, core::Managed& app) {
  auto workspace = core::arg<std::string>(call, "workspace");
  if (!workspace) return call.responder.error(std::move(workspace.error()));
  auto name = core::arg<std::string>(call, "name");
  if (!name) return call.responder.error(std::move(name.error()));
  // Comes before the workspace is read, so one of the program's folders gets this more exact
  // refusal.
  if (auto refused = check_not_app_folder(app.state, *workspace)) return call.responder.error(std::move(*refused));
  if (!read_local_workspace(*workspace)) {
    return call.responder.error("That folder is not a workspace kept on this computer.");
  }
  auto channel = make_local_channel(*workspace, *name);
  if (!channel) return call.responder.error(std::move(channel.error()));
  call.responder.json(json::write_text(*channel));
}

}  // namespace tavlen::workspaces
