// An owned open file of the operating system: closed when the handle is destroyed or reset.
// Move-only; not safe for use by two threads at once.
#pragma once

#include <utility>

namespace tavlen::platform {

class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  // Closes the file held (ignoring the result) and takes `fd` instead.
  void reset(int fd = -1);
  // Closes the file and answers the errno of a failed close, 0 on success or when none is open.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace tavlen::platform
