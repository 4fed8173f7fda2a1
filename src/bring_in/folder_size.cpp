/*
 * Answers two questions about disk use, each as a bare JSON number. A size walk that throws and a
 * free space that cannot be learned both give `null`; error answers are kept for bad arguments.
 */
#include "bring_in/folder_size.h"

#include <exception>
#include <limits>
#include <string>

#include "core/args.h"
#include "platform/disk_space.h"
#include "platform/paths.h"
#include "platform/walk.h"

namespace tavlen::bring_in {

std::uint64_t copy_size_of(const std::filesystem::path& folder) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  platform::WalkOptions options;
  options.with_status = true;
  platform::walk_folder(folder, options, [&](const platform::WalkEntry& entry) {
    if (entry.kind != platform::EntryKind::Folder && entry.kind != platform::EntryKind::Link) {
      // Subtracting first keeps the test itself from overflowing: with 10 bytes of room left, a
      // 25-byte file sets the total to `kMost`. It then stays there, since a larger size than 0
      // saturates again and an empty file adds nothing.
      total = entry.size > kMost - total ? kMost : total + entry.size;
    }
    return platform::WalkStep::Continue;
  });
  return total;
}

void copy_size_command(core::Call call, core::Managed&) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  try {
    call.responder.json(std::to_string(copy_size_of(*path)));
  } catch (const std::exception&) {
    call.responder.json("null");
  }
}

void free_space_command(core::Call call, core::Managed&) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  auto free = platform::free_disk_space(*path);
  call.responder.json(free ? std::to_string(*free) : "null");
}

}  // namespace tavlen::bring_in
