#include "core/runtime.h"

// Asio's thread fences are correct but ThreadSanitizer cannot model them; GCC warns at every use.
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <thread>

namespace tavlen::core {

namespace {

std::size_t workers_for_machine() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores == 0 ? 4 : cores, 2, 16);
}

// Runs a task, keeping any exception inside it.
void run_guarded(Task& task) {
  try {
    task();
  } catch (...) {
  }
}

}  // namespace

struct Runtime::Pools {
  explicit Pools(std::size_t workers, std::size_t blocking) : worker_pool(workers), blocking_pool(blocking) {}
  boost::asio::thread_pool worker_pool;
  boost::asio::thread_pool blocking_pool;
};

Runtime::Runtime()
    : pools_(nullptr), worker_count_(workers_for_machine()), blocking_count_(std::max<std::size_t>(worker_count_ * 2, 8)) {
  pools_ = new Pools(worker_count_, blocking_count_);
}

Runtime::~Runtime() { delete pools_; }

Runtime& Runtime::shared() {
  // Deliberately never destroyed: joining the pools at exit would wait for tasks that may never end.
  static Runtime* const runtime = new Runtime();
  return *runtime;
}

struct SerialQueue::Strand {
  explicit Strand(boost::asio::thread_pool& pool) : strand(boost::asio::make_strand(pool)) {}
  boost::asio::strand<boost::asio::thread_pool::executor_type> strand;
};

SerialQueue Runtime::serial_queue() { return SerialQueue(std::make_shared<SerialQueue::Strand>(pools_->worker_pool)); }

void SerialQueue::post(Task task) const {
  boost::asio::post(strand_->strand, [keep = strand_, task = std::move(task)]() mutable { run_guarded(task); });
}

void Runtime::spawn(Task task) {
  boost::asio::post(pools_->worker_pool, [task = std::move(task)]() mutable { run_guarded(task); });
}

void Runtime::spawn_blocking(Task task) {
  boost::asio::post(pools_->blocking_pool, [task = std::move(task)]() mutable { run_guarded(task); });
}

void Runtime::spawn_after(std::chrono::steady_clock::duration delay, Task task) {
  // The timer lives in its own handler until the handler has run.
  auto timer = std::make_shared<boost::asio::steady_timer>(pools_->worker_pool, delay);
  timer->async_wait([timer, task = std::move(task)](const boost::system::error_code&) mutable { run_guarded(task); });
}

}  // namespace tavlen::core
