// Events to the page: one process-wide emitter that any module calls, delivered to every listener
// (the doors subscribe: each SSE client of the serve door, and the window door's page). Thread-safe: emit, subscribe and
// unsubscribe may be called from any thread; takes only the emitter's own readers-writer lock,
// never while a listener runs.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tavlen::core {

// Delivers event `name` with its compact JSON payload to every listener present when it is called.
// Listeners are called on the emitting thread, one after the other, and must not block. Fails
// with "no window or page listens for events" when there is no listener, so the event reached
// no one; callers that have nothing to do about that may drop the answer.
std::expected<void, std::string> emit(std::string_view name, std::string_view payload_json);

// A listener gets the event's name and payload. It may be called once more after unsubscribe
// returns when an emit was already under way, so it must not rely on its owner still existing.
using EventListener = std::function<void(std::string_view name, std::string_view payload_json)>;

// Adds a listener and answers its id for unsubscribe.
std::uint64_t subscribe(EventListener listener);
void unsubscribe(std::uint64_t id);

}  // namespace tavlen::core
