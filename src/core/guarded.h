// `Guarded<T>`: a value that can only be reached with its own mutex held. The lock is taken by
// `lock()` and released when the returned access ends.
#pragma once

#include <mutex>
#include <utility>

namespace tavlen::core {

// A value that can only be reached with its own mutex held:
//   auto folders = state.app_folders.lock();  folders->push_back(...);
template <class T>
class Guarded {
 public:
  class Access {
   public:
    Access(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    T& operator*() const noexcept { return *value_; }
    T* operator->() const noexcept { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T initial) : value_(std::move(initial)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Access lock() { return Access(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace tavlen::core
