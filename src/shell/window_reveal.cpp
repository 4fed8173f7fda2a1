/*
 * Waits once on a thread of its own, then shows and focuses the window unless it is known to be
 * visible.
 */
#include "shell/window_reveal.h"

#include <system_error>
#include <thread>

#include "core/log.h"

namespace tavlen::shell {

void reveal_watchdog_thread(const std::shared_ptr<MainWindow>& window, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  auto visible = window->is_visible();
  if (visible && *visible) return;
  core::log_warn("desktop_lib", "[window] frontend never revealed the window in " +
                                    std::to_string(delay.count()) + "ms; showing it anyway");
  (void)window->show();
  (void)window->focus();
}

std::expected<void, std::string> start_reveal_watchdog(std::shared_ptr<MainWindow> window,
                                                       std::chrono::milliseconds delay) {
  try {
    // The thread keeps its own share of the window, so the object lives at least until the check
    // is over; being detached, it cannot be joined.
    std::thread([window = std::move(window), delay] { reveal_watchdog_thread(window, delay); }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

}  // namespace tavlen::shell
