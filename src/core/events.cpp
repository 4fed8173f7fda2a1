/*
 * Keeps a process-wide map from id to callback and hands each event's name and payload to the
 * callbacks. An emit copies the shared pointers under the shared lock, releases it, then calls
 * them in id order, so a callback may itself subscribe or unsubscribe without deadlock.
 */
#include "core/events.h"

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace tavlen::core {

namespace {

struct Listeners {
  std::shared_mutex mutex;
  std::uint64_t next_id = 1;
  // Shared ownership keeps a callback alive for an emit that has copied its pointer, even when
  // unsubscribe erases the entry meanwhile.
  std::map<std::uint64_t, std::shared_ptr<const EventListener>> by_id;
};

Listeners& listeners() {
  static Listeners* const all = new Listeners();  // outlives every thread that may still emit at exit
  return *all;
}

}  // namespace

std::expected<void, std::string> emit(std::string_view name, std::string_view payload_json) {
  std::vector<std::shared_ptr<const EventListener>> targets;
  {
    Listeners& all = listeners();
    std::shared_lock lock(all.mutex);
    targets.reserve(all.by_id.size());
    for (const auto& [id, listener] : all.by_id) targets.push_back(listener);
  }
  if (targets.empty()) return std::unexpected(std::string("no window or page listens for events"));
  for (const auto& listener : targets) (*listener)(name, payload_json);
  return {};
}

std::uint64_t subscribe(EventListener listener) {
  Listeners& all = listeners();
  std::unique_lock lock(all.mutex);
  const std::uint64_t id = all.next_id++;
  all.by_id.emplace(id, std::make_shared<const EventListener>(std::move(listener)));
  return id;
}

void unsubscribe(std::uint64_t id) {
  Listeners& all = listeners();
  std::unique_lock lock(all.mutex);
  all.by_id.erase(id);
}

}  // namespace tavlen::core
