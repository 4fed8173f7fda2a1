/*
 * Passes the platform's resume signal on to the page. The callback set up by `register_wake_relay`
 * stamps each signal with the monotonic clock and hands it to `on_wake`, which lets one
 * process-wide `WakeGap` decide whether to log and emit or to drop it.
 */
#include "desktop/wake.h"

#include <atomic>

#include "core/events.h"
#include "core/log.h"
#include "platform/sleep_watch.h"

namespace tavlen::desktop {

namespace {

constexpr std::string_view kRelayTarget = "desktop_lib::wake::relay";
constexpr std::string_view kPlatformTarget = "desktop_lib::wake::relay::platform";

}  // namespace

bool WakeGap::take(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  // A refused wake leaves `last_` alone, so a steady stream still gets through: with wakes at 0,
  // 2, 4 and 6 s, those at 0 and 6 are relayed. Callers read the clock before taking the lock, so
  // a `now` older than `last_` can arrive and is refused as well.
  if (last_ && (now < *last_ || now - *last_ < kWakeMinimumGap)) return false;
  last_ = now;
  return true;
}

void on_wake(WakeGap& gap, std::chrono::steady_clock::time_point now) {
  if (!gap.take(now)) return;
  core::log_info(kRelayTarget, "[wake] the computer woke (PrepareForSleep false); telling the window");
  if (auto told = core::emit("system-woke", "null"); !told)
    core::log_warn(kRelayTarget, "[wake] could not tell the window: " + told.error());
}

void register_wake_relay() {
  static std::atomic<bool> registered{false};
  // The flag is set before the registration is tried, so a failed one is not retried by a later
  // call, and of two simultaneous callers only one goes on.
  if (registered.exchange(true)) return;
  static WakeGap* const gap = new WakeGap();  // lives until the process ends
  auto watching = platform::watch_for_wake([] { on_wake(*gap, std::chrono::steady_clock::now()); });
  if (watching) {
    core::log_info(kPlatformTarget, "[wake] listening for logind's PrepareForSleep");
  } else {
    core::log_warn(kPlatformTarget, "[wake] could not register for resume (" + watching.error() +
                                        "); wakes are left to the channels' silence watch");
  }
}

}  // namespace tavlen::desktop
