/*
 * Copies bytes between two open descriptors from their current positions, inside the kernel where
 * it can and through a buffer where it can't. Both ways advance the descriptors' own offsets, so
 * the buffer loop can take over midway, given only the count done so far. The result is the total
 * copied, which is less than asked when the source ends early.
 */
#include "platform/file_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/os_error.h"

namespace tavlen::platform {
namespace {

std::expected<std::uint64_t, std::string> copy_by_buffer(int from, int to, std::uint64_t done,
                                                         std::uint64_t length) {
  std::vector<char> buffer(256 * 1024);
  while (done < length) {
    // With 10 bytes left of `length`, only 10 are asked for, so the source is not read past the
    // prefix.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
    ssize_t got = ::read(from, buffer.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error_text());
    }
    if (got == 0) return done;
    // A write may take only part of the buffer, so the rest is offered again before the next read.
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
  return done;
}

}  // namespace

std::expected<std::uint64_t, std::string> copy_file_prefix(int from, int to, std::uint64_t length) {
  std::uint64_t done = 0;
  while (done < length) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, 1u << 30));
    ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, chunk, 0);
    if (moved > 0) {
      done += static_cast<std::uint64_t>(moved);
      continue;
    }
    if (moved == 0) {
      // Some file systems (procfs and the like) answer 0 before the end; a read settles it.
      return copy_by_buffer(from, to, done, length);
    }
    if (errno == EINTR) continue;
    // These say that the kernel can't copy between this pair of descriptors. The failed call moved
    // nothing, so the offsets still agree with `done`; a real fault shows up again in the buffer
    // loop.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EBADF || errno == EPERM) {
      return copy_by_buffer(from, to, done, length);
    }
    return std::unexpected(last_os_error_text());
  }
  return done;
}

std::expected<std::uint64_t, std::string> copy_file_contents(int from, int to) {
  struct stat info {};
  if (::fstat(from, &info) != 0) return std::unexpected(last_os_error_text());
  const off_t at = ::lseek(from, 0, SEEK_CUR);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // A source that can't seek gives -1 and counts as starting at 0. With a size of 100 and a
  // position of 40, 60 bytes are copied; a position past the end copies none.
  const std::uint64_t start = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  return copy_file_prefix(from, to, size > start ? size - start : 0);
}

bool reads_past(int file, std::uint64_t offset) {
  // Eight bytes, as some of the kernel's files (/proc/*/pagemap) answer only whole words.
  char bytes[8];
  for (;;) {
    // pread leaves the file's offset alone, so a copy can go on afterwards. A read error gives
    // false, just as the end of the file does.
    ssize_t got = ::pread(file, bytes, sizeof bytes, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    return got > 0;
  }
}

}  // namespace tavlen::platform
