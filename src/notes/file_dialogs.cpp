/*
 * Answers three commands by opening a desktop dialog and writing the chosen path or paths as JSON.
 * An empty outcome means cancelled and answers null; for a single choice, one that is no usable
 * path answers an error.
 */
#include "notes/file_dialogs.h"

#include "core/args.h"
#include "json/writer.h"
#include "platform/file_dialogs.h"
#include "platform/links.h"
#include "platform/paths.h"

namespace tavlen::notes {
namespace {

std::string quoted_path(const std::filesystem::path& path) {
  std::string out;
  json::append_string(out, platform::path_text_lossy(path));
  return out;
}

}  // namespace

void save_file_command(core::Call call, core::Managed&) {
  auto name = core::arg<std::string>(call, "defaultName");
  if (!name) return call.responder.error(std::move(name.error()));
  auto chosen = platform::save_file(*name);
  if (!chosen) return call.responder.json("null");
  if (!*chosen) return call.responder.error("invalid path: " + chosen->error());
  call.responder.json(quoted_path(**chosen));
}

void pick_files_command(core::Call call, core::Managed&) {
  auto chosen = platform::pick_files();
  if (!chosen) return call.responder.json("null");
  std::string answer = "[";
  for (const auto& place : *chosen) {
    if (!place) continue;  // a place that is no local path is left out
    // Tests the text and not a loop index, so a skipped first place leaves no stray comma. If all
    // places are skipped the answer is an empty array, not null.
    if (answer.size() > 1) answer += ',';
    answer += quoted_path(*place);
  }
  call.responder.json(answer + "]");
}

void pick_folder_command(core::Call call, core::Managed&) {
  auto start = core::arg<std::optional<std::string>>(call, "start");
  if (!start) return call.responder.error(std::move(start.error()));
  std::optional<std::filesystem::path> from;
  if (*start) {
    // A start that is missing or is no folder is no error; the dialog then simply gets no starting
    // place.
    if (auto kind = platform::entry_kind(**start, true); kind && *kind == platform::EntryKind::Folder) from = **start;
  }
  auto chosen = platform::pick_folder(from);
  if (!chosen) return call.responder.json("null");
  if (!*chosen) return call.responder.error("invalid folder: " + chosen->error());
  call.responder.json(quoted_path(**chosen));
}

}  // namespace tavlen::notes
