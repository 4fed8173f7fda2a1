// Resume from sleep: logind's `PrepareForSleep` signal on the system bus, which it sends with
// `true` before the computer sleeps and with `false` once it has woken. The watch runs on a thread
// of its own with its own GLib main context for the rest of the process; `on_wake` runs on that
// thread for each `false`. Safe from any thread.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace tavlen::platform {

// Subscribes to the signal (sender org.freedesktop.login1). Fails with the bus's error text when
// the system bus cannot be reached or the thread cannot start.
std::expected<void, std::string> watch_for_wake(std::function<void()> on_wake);

}  // namespace tavlen::platform
