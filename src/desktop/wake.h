// The wake relay: when the computer wakes from sleep the page is told at once with the event
// `system-woke` (no payload, to every listener), so it reconnects its channels. The first wake is
// relayed; a later one only when 5 s or more have passed since the last relayed one (on the
// monotonic clock); wakes in between are dropped silently.
//
// `WakeGap` holds the moment of the last relayed wake under its own mutex, held only for the clock
// decision; the log line and the emit happen after it is released.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace tavlen::desktop {

inline constexpr std::chrono::seconds kWakeMinimumGap{5};

class WakeGap {
 public:
  // True when a wake seen at `now` is to be relayed; then `now` becomes the last relayed moment.
  bool take(std::chrono::steady_clock::time_point now);

 private:
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// One wake seen at `now`: relays it through `gap` (log line, then the event; an event that reaches
// no one is a Warn line, and the wake still counts as relayed).
void on_wake(WakeGap& gap, std::chrono::steady_clock::time_point now);

// Registers the process's relay once (a second call does nothing); a failure is one Warn line and
// the program runs on without the relay.
void register_wake_relay();

}  // namespace tavlen::desktop
