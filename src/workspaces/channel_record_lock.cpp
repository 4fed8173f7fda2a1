/*
 * Finds or makes a folder's mutex in a process-wide table keyed by path text, and returns it
 * locked.
 */
#include "workspaces/channel_record_lock.h"

#include <map>
#include <memory>
#include <string>

#include "platform/paths.h"

namespace tavlen::workspaces {

std::unique_lock<std::mutex> lock_channel_record(const std::filesystem::path& folder) {
  static std::mutex table_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::string key;
  if (auto canonical = platform::canonical_path(folder)) key = canonical->native();
  else if (auto absolute = platform::absolute_lexical(folder)) key = absolute->native();
  else key = folder.native();
  std::mutex* mutex = nullptr;
  {
    // Held for the lookup only: waiting for one folder's mutex below must not block callers that
    // want another folder.
    std::lock_guard table(table_mutex);
    auto& slot = locks[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    mutex = slot.get();
  }
  return std::unique_lock<std::mutex>(*mutex);
}

}  // namespace tavlen::workspaces
