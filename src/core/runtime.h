// The asynchronous runtime that command tasks run on: a pool of worker threads for spawned commands
// and a separate pool for file-heavy bodies, so that slow disk work never starves quick answers;
// a task that must wait for a time waits on a timer, never on a thread. Made on first use and kept
// until the process ends (never torn down, so a task still running at exit cannot block it).
// Thread-safe; takes no lock of the application state.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace tavlen::core {

using Task = std::move_only_function<void()>;

// A queue of tasks that run one at a time, in the order they were posted, on the runtime's workers.
// Posting returns at once; no thread waits for a queued task, and a running task holds one worker
// only. Copies share one queue; a task posted keeps the queue alive until it has run. An exception
// that leaves a task is caught and dropped, and the queue goes on with the next. Thread-safe.
class SerialQueue {
 public:
  void post(Task task) const;

 private:
  friend class Runtime;
  struct Strand;
  explicit SerialQueue(std::shared_ptr<Strand> strand) : strand_(std::move(strand)) {}
  std::shared_ptr<Strand> strand_;
};

class Runtime {
 public:
  // The process-wide runtime, created on the first call.
  static Runtime& shared();

  // Starts `task` on a worker thread and returns at once. Nothing waits for it or can cancel it.
  // An exception that leaves the task is caught and dropped, so one task never ends the pool.
  void spawn(Task task);
  // Starts `task` on the blocking pool (file-heavy work).
  void spawn_blocking(Task task);
  // Starts `task` on a worker thread once `delay` has passed, and returns at once: no thread waits
  // for the time meanwhile. Otherwise as spawn.
  void spawn_after(std::chrono::steady_clock::duration delay, Task task);
  // A new serial queue on the worker pool.
  SerialQueue serial_queue();

  std::size_t worker_count() const noexcept { return worker_count_; }
  std::size_t blocking_count() const noexcept { return blocking_count_; }

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  Runtime();
  ~Runtime();
  struct Pools;
  Pools* pools_;
  std::size_t worker_count_;
  std::size_t blocking_count_;
};

}  // namespace tavlen::core
