// A thread with a stack of a chosen size (std::thread cannot set one). The thread is joined when
// its handle is destroyed. Move-only; join() from one owner thread only.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tavlen::platform {

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  bool joinable() const { return started_; }
  void join();

 private:
  friend std::expected<Thread, std::string> start_thread(std::size_t, std::function<void()>);
  unsigned long handle_ = 0;  // pthread_t
  bool started_ = false;
};

// Runs `body` on a new thread whose stack holds at least `stack_bytes` (raised to the system's
// minimum, rounded up to whole pages). An exception escaping `body` ends the process, as with
// std::thread. Failures: the system error text.
std::expected<Thread, std::string> start_thread(std::size_t stack_bytes, std::function<void()> body);

}  // namespace tavlen::platform
