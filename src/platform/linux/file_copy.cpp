#include "platform/file_copy.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/os_error.h"

namespace tavlen::platform {
namespace {

std::expected<std::uint64_t, std::string> copy_by_buffer(int from, int to, std::uint64_t done) {
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error_text());
    }
    if (got == 0) return done;
    for (ssize_t put = 0; put < got;) {
      ssize_t wrote = ::write(to, buffer.data() + put, static_cast<std::size_t>(got - put));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_os_error_text());
      }
      put += wrote;
    }
    done += static_cast<std::uint64_t>(got);
  }
}

}  // namespace

std::expected<std::uint64_t, std::string> copy_file_contents(int from, int to) {
  std::uint64_t done = 0;
  for (;;) {
    ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, 1u << 30, 0);
    if (moved > 0) {
      done += static_cast<std::uint64_t>(moved);
      continue;
    }
    if (moved == 0) {
      // Some file systems (procfs and the like) answer 0 before the end; a read settles it.
      return copy_by_buffer(from, to, done);
    }
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EBADF || errno == EPERM) {
      return copy_by_buffer(from, to, done);
    }
    return std::unexpected(last_os_error_text());
  }
}

}  // namespace tavlen::platform
