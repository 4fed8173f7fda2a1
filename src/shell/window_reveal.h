// Showing the main window at launch: the quick command `reveal_on_launch`, `show_main_window` (the
// launch reveal, a second launch) and the reveal watchdog that shows the window when the page has
// not done so within 1500 ms.
//
// `RevealState` is the part of the lifecycle state these read: the quiet-launch flag
// `stay_hidden`, an atomic boolean that only ever goes from set to cleared. The window is reached
// through `MainWindow`, whose requests the window door carries out on the main thread whatever
// thread asks; every request may fail, and these operations ignore such failures.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace tavlen::shell {

// The requests the shell's window operations answer. Implementations are safe from any thread.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual std::expected<bool, std::string> is_visible() = 0;
  virtual std::expected<void, std::string> unminimize() = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> focus() = 0;
  virtual std::expected<void, std::string> hide() = 0;

  // Sizing for the setup hook: the work area of the monitor that holds the window (else the
  // primary monitor) in physical pixels and its scale factor, or nothing when there is none.
  struct WorkArea {
    double width = 0;
    double height = 0;
    double scale = 0;
  };
  virtual std::optional<WorkArea> monitor_work_area() = 0;
  // Sets the inner size in logical pixels; centres the window on its monitor.
  virtual std::expected<void, std::string> set_inner_size(double width, double height) = 0;
  virtual std::expected<void, std::string> center() = 0;
};

class RevealState {
 public:
  explicit RevealState(bool quiet_launch) : stay_hidden_(quiet_launch) {}
  bool stay_hidden() const { return stay_hidden_.load(); }
  // Clears the flag; true when it was set.
  bool take_stay_hidden() { return stay_hidden_.exchange(false); }

 private:
  std::atomic<bool> stay_hidden_;
};

inline constexpr std::chrono::milliseconds kRevealWatchdogDelay{1500};

// Clears `stay_hidden` (when a state is given), then un-minimises, shows and focuses the window
// (when there is one), in that order, ignoring failures.
void show_main_window(RevealState* state, MainWindow* window);

// The body of `reveal_on_launch`: while `stay_hidden` is set, logs the quiet launch and answers
// false; otherwise shows the window and answers true.
bool reveal_or_stay_quiet(RevealState& state, MainWindow* window);

// The watchdog's body: sleeps `delay`; when the window is then not visible (or cannot tell), logs a
// warning and shows and focuses it. Never un-minimises and never touches `stay_hidden`.
void reveal_watchdog_thread(const std::shared_ptr<MainWindow>& window,
                            std::chrono::milliseconds delay = kRevealWatchdogDelay);

// Starts the watchdog on a plain detached thread; the error names why the thread could not start.
std::expected<void, std::string> start_reveal_watchdog(std::shared_ptr<MainWindow> window,
                                                       std::chrono::milliseconds delay = kRevealWatchdogDelay);

}  // namespace tavlen::shell
