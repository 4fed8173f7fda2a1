// Advisory whole-file locks (flock) on an open file or folder: writers that agree to take the
// lock of one file before they change it are kept apart, threads of one process as well as other
// processes, since each lock belongs to the open file it was taken on, not to the process. The
// lock creates nothing on disk and ends when the guard is dropped (or the process ends).
// Thread-safe; the guard is move-only and used by one thread at a time.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace tavlen::platform {

// The failure text when the lock stayed taken by another writer for the whole wait.
inline constexpr std::string_view kLockWaitEnded =
    "another writer held the folder's lock for too long";

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool held() const { return fd_ >= 0; }

 private:
  friend std::expected<FileLock, std::string> lock_exclusive(int, std::chrono::milliseconds);
  explicit FileLock(int fd) : fd_(fd) {}
  void release();
  int fd_ = -1;  // not owned: the caller keeps the file open while the lock is held
};

// Takes the exclusive lock of the open file `fd`, waiting at most `patience` while another
// writer holds it (the wait polls, so a writer that never lets go cannot hold a worker for ever).
// Failures: the system text, or kLockWaitEnded.
std::expected<FileLock, std::string> lock_exclusive(int fd, std::chrono::milliseconds patience);

}  // namespace tavlen::platform
