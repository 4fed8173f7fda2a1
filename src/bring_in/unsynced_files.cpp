/*
 * Answers a call with the files the census walk leaves out: the handler takes the path argument,
 * accepts it only when absolute, and turns an exception into an error reply.
 */
#include "bring_in/unsynced_files.h"

#include <exception>

#include "bring_in/census_walk.h"
#include "core/args.h"
#include "json/record.h"
#include "platform/paths.h"

namespace tavlen::bring_in {

std::vector<records::FileGroup> list_unsynced_files(const std::filesystem::path& folder) {
  auto walked = census_walk(folder, kNoEntryLimit, false, nullptr);
  // A failed walk and a folder with nothing left out both give an empty list.
  if (!walked) return {};
  return std::move(walked->census.left_out);
}

void unsynced_files_command(core::Call call, core::Managed&) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  try {
    call.responder.json(json::write_text(list_unsynced_files(*path)));
  } catch (const std::exception& e) {
    call.responder.error(std::string("Couldn't list the files that do not sync: ") + e.what());
  }
}

}  // namespace tavlen::bring_in
