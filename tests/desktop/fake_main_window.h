// A main window that records the requests it gets, in order, and answers as it is told.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "desktop/main_window.h"

namespace tavlen::desktop {

// Each request passes through record(), which locks, so the code under test may call from another
// thread while the test reads calls(). The public fields are read without that lock, so set them
// before such a thread starts.
class FakeMainWindow : public MainWindow {
 public:
  std::optional<WorkArea> area;
  bool visible = false;
  bool visibility_fails = false;
  bool sizing_fails = false;

  // Hands out a copy: a list taken earlier does not grow with later requests.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Recorded before the failure is decided, so a refused request still appears in calls(). Sizing
  // works the same way.
  std::expected<bool, std::string> is_visible() override {
    record("is_visible");
    if (visibility_fails) return std::unexpected(std::string("no answer"));
    return visible;
  }
  std::expected<void, std::string> unminimize() override { return record("unminimize"); }
  std::expected<void, std::string> show() override {
    visible = true;
    return record("show");
  }
  std::expected<void, std::string> focus() override { return record("focus"); }
  std::expected<void, std::string> hide() override { return record("hide"); }
  std::optional<WorkArea> monitor_work_area() override {
    record("work_area");
    return area;
  }
  std::expected<void, std::string> set_inner_size(double width, double height) override {
    // The casts cut off fractions: a width of 800.9 is recorded as 800.
    record("size " + std::to_string(static_cast<int>(width)) + "x" + std::to_string(static_cast<int>(height)));
    if (sizing_fails) return std::unexpected(std::string("refused"));
    return {};
  }
  std::expected<void, std::string> center() override { return record("center"); }

 private:
  // Answers success every time, so requests that cannot be told to fail return it directly.
  std::expected<void, std::string> record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    return {};
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace tavlen::desktop
