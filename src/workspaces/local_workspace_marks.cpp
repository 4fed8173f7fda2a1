/*
 * Handles four commands that read or change the records marking folders as kept on this computer.
 * Each one takes its arguments first and answers with an error if one is missing or unreadable,
 * before touching the disk. The two syncing commands share change_mark, which differs only in the
 * function passed to it, while releasing goes through release_body because it also changes the
 * settings. Commands that change something answer through answer_null.
 */
#include "workspaces/local_workspace_marks.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/args.h"
#include "core/error.h"
#include "core/settings.h"
#include "core/state.h"
#include "json/value.h"
#include "platform/links.h"
#include "workspaces/channel_record_lock.h"
#include "workspaces/local_workspace_records.h"
#include "workspaces/local_workspaces.h"

namespace tavlen::workspaces {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotLocalWorkspace = "That folder is not a workspace kept on this computer.";

// Reads the folder's mark under its record lock, lets `change` alter it (false: nothing to write)
// and writes the whole mark back.
template <class Change>
std::expected<void, std::string> change_mark(const fs::path& folder, Change change) {
  // Held until the function returns, so another holder of this lock cannot change the mark between
  // the read and the write, which would then be lost.
  auto held = lock_channel_record(folder);
  auto mark = read_workspace_mark(folder);
  if (!mark) return std::unexpected(std::string(kNotLocalWorkspace));
  if (!change(*mark)) return {};
  // The whole value goes back, not just the changed member, so members unknown to this code
  // survive.
  return write_context_record(folder, kWorkspaceMarkFile, *mark, held);
}

// Success is the JSON text null; a failure passes its message on unchanged.
void answer_null(core::Call& call, const std::expected<void, std::string>& done) {
  if (!done) return call.responder.error(done.error());
  call.responder.json("null");
}

// The mark goes before the settings entry, so if it cannot be removed the entry stays and the
// release can be tried again. When read_local_workspace finds nothing, the disk is left alone but
// the entry is still dropped. Failing to remove `.context`, for instance because it still holds
// other files, is ignored.
std::expected<void, std::string> release_body(core::SettingsStore& store, const std::string& workspace) {
  core::AppConfig config = core::read_app_config(store);
  if (read_local_workspace(workspace)) {
    const fs::path context = fs::path(workspace) / ".context";
    const fs::path mark = context / kWorkspaceMarkFile;
    std::error_code error;
    fs::remove(mark, error);
    if (error) return std::unexpected(core::report_io_error(core::io_error_context("remove the workspace's mark", mark), error));
    // Only an empty real folder goes; a `.context` that is a link is left alone.
    if (!platform::is_link(context)) fs::remove(context, error);
  }
  // The comparison is on the exact text, so an entry "/w/" stays when "/w" is released. The save
  // runs even if no entry matched.
  std::erase_if(config.local_workspaces,
                [&](const records::LocalWorkspaceRecord& record) { return record.path == workspace; });
  return core::save_app_config(store, config);
}

}  // namespace

void mark_local_workspace_syncing_command(core::Call call, core::Managed&) {
  auto workspace = core::arg<std::string>(call, "workspace");
  if (!workspace) return call.responder.error(std::move(workspace.error()));
  auto server = core::arg<std::string>(call, "server");
  if (!server) return call.responder.error(std::move(server.error()));
  auto org_id = core::arg<std::string>(call, "orgId");
  if (!org_id) return call.responder.error(std::move(org_id.error()));
  // The lambda returns true unconditionally, so the mark is written even if the target is
  // unchanged. An earlier target is replaced whole, not merged.
  answer_null(call, change_mark(*workspace, [&](json::Value& mark) {
    json::Value target = json::Value::object();
    target.set("server", *server);
    target.set("orgId", *org_id);
    mark.set("syncingTo", std::move(target));
    return true;
  }));
}

void clear_local_workspace_syncing_command(core::Call call, core::Managed&) {
  auto workspace = core::arg<std::string>(call, "workspace");
  if (!workspace) return call.responder.error(std::move(workspace.error()));
  // The result of erase doubles as the answer to whether a write is needed, so clearing twice
  // succeeds both times.
  answer_null(call, change_mark(*workspace, [](json::Value& mark) { return mark.erase("syncingTo"); }));
}

void release_local_workspace_command(core::Call call, core::Managed& app) {
  auto workspace = core::arg<std::string>(call, "workspace");
  if (!workspace) return call.responder.error(std::move(workspace.error()));
  std::expected<void, std::string> released;
  {
    // This scope ends before the answer is sent, so the responder runs without the settings lock.
    std::lock_guard change(app.state.settings.config_write_lock);
    released = release_body(app.state.settings, *workspace);
  }
  answer_null(call, released);
}

void channel_kept_here_command(core::Call call, core::Managed&) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  // A record that is missing, unreadable or fails the screen answers false rather than an error.
  call.responder.json(read_context_record(*path, kChannelRecordFile) ? "true" : "false");
}

}  // namespace tavlen::workspaces
