/*
 * Answers four health requests by reading their arguments, running a check and writing the result
 * as JSON. The commands that need the index hand answer_on_channel one function that computes over
 * the root and the index and another that turns the result into text. The other two work from a
 * channel's root or from a plain path. An argument that can't be read ends the command with that
 * error.
 */
#include "health/health_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/args.h"
#include "health/disk_delete_signature.h"
#include "health/sync_services.h"
#include "health/vault_check_report.h"
#include "health/vault_stats.h"
#include "index/index_db.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/known_folders.h"
#include "vaults/channel_call.h"

namespace tavlen::health {

namespace {

using vaults::JsonAnswer;
using Root = const std::filesystem::path&;

}  // namespace

void vault_checks_command(core::Call call, core::Managed& app) {
  // Arguments have to be read before std::move(call) below gives the call away; the lambda then
  // owns the moved list.
  auto live = core::arg<LiveDocs>(call, "liveDocs");
  if (!live) return call.responder.error(std::move(live.error()));
  vaults::answer_on_channel<index::IndexDb>(
      std::move(call), app, vaults::PinArgs::epoch_only, index::kIndexNotOpen,
      [live = std::move(*live)](Root root, index::IndexDb& db) { return run_vault_checks(root, db, live); },
      [](const VaultCheckReport& report) { return write_check_report(report); });
}

void vault_stats_command(core::Call call, core::Managed& app) {
  auto live = core::arg<LiveDocs>(call, "liveDocs");
  if (!live) return call.responder.error(std::move(live.error()));
  // The outer result tells whether the argument could be read; the inner optional may be empty and
  // is passed on as it is.
  auto today = core::arg<std::optional<std::int64_t>>(call, "todayStartMs");
  if (!today) return call.responder.error(std::move(today.error()));
  vaults::answer_on_channel<index::IndexDb>(
      std::move(call), app, vaults::PinArgs::epoch_only, index::kIndexNotOpen,
      [live = std::move(*live), today = *today](Root root, index::IndexDb& db) {
        return compute_vault_stats(root, db, live, today);
      },
      [](const records::VaultStats& stats) { return json::write_text(stats); });
}

void disk_delete_signature_command(core::Call call, core::Managed& app) {
  auto paths = core::arg<std::vector<std::string>>(call, "paths");
  if (!paths) return call.responder.error(std::move(paths.error()));
  // The lambda holds paths by reference, so it has to run before this function returns.
  vaults::answer_on_root(call, app, vaults::PinArgs::epoch_and_vault, [&](Root root) -> JsonAnswer {
    return write_disk_delete_signature(probe_folder_signature(root, *paths));
  });
}

void cloud_sync_service_command(core::Call call, core::Managed&) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  auto home = platform::home_folder();
  if (!home) return call.responder.error("Couldn't locate your home folder: unknown path");
  // False skips the rule that takes Documents and Desktop for iCloud Drive. The OneDrive variables
  // are asked when the path rules find nothing.
  std::optional<std::string> name = detect_sync_service(*path, *home, false);
  if (!name) name = detect_onedrive_folder(*path);
  std::string out;
  if (name) {
    json::append_string(out, *name);
  } else {
    out = "null";
  }
  call.responder.json(std::move(out));
}

}  // namespace tavlen::health
