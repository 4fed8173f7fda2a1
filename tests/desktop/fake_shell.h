// A shell link for the desktop tests: a main window that records its requests, events and exit
// requests recorded in order, an emit that can be told to fail. Installed for the fixture's life.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "desktop/fake_main_window.h"
#include "desktop/lifecycle.h"

namespace tavlen::desktop {

struct FakeShell {
  std::shared_ptr<FakeMainWindow> window = std::make_shared<FakeMainWindow>();
  bool has_window = true;
  bool emit_fails = false;
  std::mutex mutex;
  std::vector<std::string> events;  // emitted event names, then "exit <code>" for exit requests

  FakeShell() {
    ShellLink link;
    link.main_window = [this]() -> std::shared_ptr<MainWindow> { return has_window ? window : nullptr; };
    link.emit_to_main = [this](std::string_view event, std::string_view) -> std::expected<void, std::string> {
      if (emit_fails || !has_window) return std::unexpected(std::string("the page is gone"));
      add(std::string(event));
      return {};
    };
    link.exit = [this](int code) { add("exit " + std::to_string(code)); };
    set_shell_link(std::move(link));
  }
  ~FakeShell() { set_shell_link({}); }
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(entry));
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return events;
  }
};

inline std::shared_ptr<Lifecycle> lifecycle_in(std::optional<std::filesystem::path> file = std::nullopt,
                                               bool quiet = false) {
  auto lifecycle = std::make_shared<Lifecycle>(std::move(file), std::nullopt, false, 0, LifecycleState{}, quiet);
  // A watchdog that outlives its test must not reach the next test's shell.
  lifecycle->quit_watchdog_delay = std::chrono::hours(1);
  // As after the page's start-up: it hears requests at once.
  lifecycle->page_listening = true;
  return lifecycle;
}

}  // namespace tavlen::desktop
