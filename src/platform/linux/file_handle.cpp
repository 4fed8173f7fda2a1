#include "platform/file_handle.h"

#include <unistd.h>

#include <cerrno>

namespace tavlen::platform {

void FileHandle::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int FileHandle::close() {
  if (fd_ < 0) return 0;
  // Linux releases the descriptor even when close fails; it is never retried.
  int result = ::close(std::exchange(fd_, -1));
  return result == 0 ? 0 : errno;
}

}  // namespace tavlen::platform
