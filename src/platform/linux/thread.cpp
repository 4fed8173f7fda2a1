#include "platform/thread.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <utility>

#include "platform/os_error.h"

namespace tavlen::platform {
namespace {

static_assert(sizeof(pthread_t) <= sizeof(unsigned long));

void* run_body(void* raw) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return nullptr;
}

}  // namespace

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_), started_(std::exchange(other.started_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    join();
    handle_ = other.handle_;
    started_ = std::exchange(other.started_, false);
  }
  return *this;
}

Thread::~Thread() { join(); }

void Thread::join() {
  if (!started_) return;
  started_ = false;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
}

std::expected<Thread, std::string> start_thread(std::size_t stack_bytes, std::function<void()> body) {
  long page = sysconf(_SC_PAGESIZE);
  std::size_t page_size = page > 0 ? static_cast<std::size_t>(page) : 4096;
  const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  std::size_t size = stack_bytes < minimum ? minimum : stack_bytes;
  size = (size + page_size - 1) / page_size * page_size;

  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) {
    return std::unexpected(os_error_text(error));
  }
  int error = pthread_attr_setstacksize(&attributes, size);
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t handle{};
  if (error == 0) error = pthread_create(&handle, &attributes, run_body, owned.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(os_error_text(error));
  owned.release();  // the thread owns it now
  Thread thread;
  thread.handle_ = static_cast<unsigned long>(handle);
  thread.started_ = true;
  return thread;
}

}  // namespace tavlen::platform
