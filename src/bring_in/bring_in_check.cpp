/*
 * Gathers the command's arguments and the app's settings into one `BringInInputs`, hands it to
 * `check_bring_in_folder` and writes the result as JSON. Arguments are read before any app state
 * is touched, and the first one that fails ends the call with its own error. A refused folder is
 * still a normal answer, carried in the `refusal` field; bad arguments, a list that does not parse
 * and exceptions go to the error side.
 */
#include "bring_in/bring_in_check.h"

#include <exception>

#include "core/args.h"
#include "core/state.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/known_folders.h"
#include "platform/paths.h"
#include "workspaces/home_dir.h"

namespace tavlen::bring_in {

// An unset root is no error: with no default folder either, the result is empty and the check runs
// without a root.
std::optional<std::filesystem::path> settled_vaults_root(const core::AppConfig& settings) {
  if (settings.vaults_root) return std::filesystem::path(*settings.vaults_root);
  if (auto fallback = workspaces::home_vaults_folder()) return std::move(*fallback);
  return std::nullopt;
}

std::string write_bring_in_check(const BringInCheck& check) {
  json::Writer w;
  w.begin_object();
  w.key("path");
  w.string(check.path);
  w.key("refusal");
  json::write(w, check.refusal);
  w.key("census");
  // The key is already written, so a check that ended without a census answers `null` here instead
  // of dropping the field.
  if (check.census) {
    const FolderCensus& census = *check.census;
    w.begin_object();
    w.key("notes");
    w.unsigned_integer(census.notes);
    w.key("pictures");
    w.unsigned_integer(census.pictures);
    w.key("bytes");
    w.unsigned_integer(census.bytes);
    records::write_left_out_field(w, census.left_out);
    w.key("skippedFolders");
    json::write(w, census.skipped_folders);
    w.end_object();
  } else {
    w.null();
  }
  w.key("ceiling");
  json::write(w, check.ceiling);
  w.key("syncTool");
  json::write(w, check.sync_tool);
  records::write_in_the_way_field(w, check.in_the_way);
  w.end_object();
  return w.take();
}

void bring_in_check_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  auto known = core::arg<std::vector<std::string>>(call, "known");
  if (!known) return call.responder.error(std::move(known.error()));
  auto accept = core::arg<std::optional<std::string>>(call, "acceptVault");
  if (!accept) return call.responder.error(std::move(accept.error()));
  auto list_value = core::arg<std::optional<json::Value>>(call, "list");
  if (!list_value) return call.responder.error(std::move(list_value.error()));
  try {
    BringInInputs inputs;
    if (*list_value) {
      // The parser takes text, so the value that came in is written out again first. Without a
      // list, `inputs.list` keeps its default.
      auto list = notes::parse_file_type_list(json::write_compact(**list_value));
      if (!list) return call.responder.error(std::move(list.error()));
      inputs.list = std::move(*list);
    }
    inputs.settings = core::read_app_config(app.state.settings);
    inputs.vaults_root = settled_vaults_root(inputs.settings);
    if (auto home = platform::home_folder()) inputs.home = std::move(*home);
    inputs.folder = *path;
    for (auto& entry : *known) inputs.known.emplace_back(std::move(entry));
    inputs.accept_vault = std::move(*accept);
    // The guard is a temporary that ends with this statement, so the lock is free again before the
    // folder is checked.
    inputs.app_folders = *app.state.app_folders.lock();
    call.responder.json(write_bring_in_check(check_bring_in_folder(inputs)));
  } catch (const std::exception& e) {
    call.responder.error(std::string("Couldn't check the folder: ") + e.what());
  }
}

}  // namespace tavlen::bring_in
