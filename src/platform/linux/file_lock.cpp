/*
 * Takes an exclusive flock by trying without blocking until the caller's patience ends. The
 * FileLock it returns unlocks when destroyed but does not close the descriptor, which must stay
 * open as long as the lock is meant to hold.
 */
#include "platform/file_lock.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "platform/os_error.h"

namespace tavlen::platform {

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is given up before the other's is taken over; the other is left with -1
    // and unlocks nothing.
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ >= 0) ::flock(std::exchange(fd_, -1), LOCK_UN);
}

std::expected<FileLock, std::string> lock_exclusive(int fd, std::chrono::milliseconds patience) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + patience;
  // Short waits first: the lock is held only for a compare and a rename.
  std::chrono::microseconds pause(20);
  for (;;) {
    // Tried before the deadline is looked at, so even a patience of zero gets one attempt.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd);
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(last_os_error_text());
    if (Clock::now() >= deadline) return std::unexpected(std::string(kLockWaitEnded));
    std::this_thread::sleep_for(pause);
    // The waits run 20, 40, 80 and so on up to 1280, then stay at 2000 microseconds.
    pause = std::min(pause * 2, std::chrono::microseconds(2000));
  }
}

}  // namespace tavlen::platform
