// The reveal watchdog: a thread that shows the main window when the page has not done so within
// 1500 ms. The window is reached through `MainWindow` (desktop/main_window.h), whose requests the
// window door carries out on the main thread whatever thread asks; every request may fail, and the
// watchdog ignores such failures.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "desktop/main_window.h"

namespace tavlen::shell {

using desktop::MainWindow;

inline constexpr std::chrono::milliseconds kRevealWatchdogDelay{1500};

// The watchdog's body: sleeps `delay`; when the window is then not visible (or cannot tell), logs a
// warning and shows and focuses it. Never un-minimises and never touches `stay_hidden`.
void reveal_watchdog_thread(const std::shared_ptr<MainWindow>& window,
                            std::chrono::milliseconds delay = kRevealWatchdogDelay);

// Starts the watchdog on a plain detached thread; the error names why the thread could not start.
std::expected<void, std::string> start_reveal_watchdog(std::shared_ptr<MainWindow> window,
                                                       std::chrono::milliseconds delay = kRevealWatchdogDelay);

}  // namespace tavlen::shell
