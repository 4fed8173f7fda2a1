#include "platform/open_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/file_handle.h"

namespace tavlen::platform {

std::optional<std::int64_t> open_writer_last_change_at(int folder, std::string_view name) {
  // Not blocking: a FIFO has no writer to wait for here, and a file under another's write lease
  // answers at once.
  FileHandle file(::openat(folder, std::string(name).c_str(),
                           O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!file.is_open()) return std::nullopt;
  struct stat status {};
  if (::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // Should a writer open the file in the moment the lease is held, it waits for its release and
  // the holder is signalled: with SIGURG, which nobody here handles and which is ignored by
  // default, not SIGIO, which would end the process.
  if (::fcntl(file.fd(), F_SETSIG, SIGURG) != 0) return std::nullopt;
  if (::fcntl(file.fd(), F_SETLEASE, F_RDLCK) == 0) {
    (void)::fcntl(file.fd(), F_SETLEASE, F_UNLCK);
    return std::nullopt;
  }
  if (errno != EAGAIN) return std::nullopt;
  // Read again: a write since the first look is the writer's last change.
  if (::fstat(file.fd(), &status) != 0) return std::nullopt;
  return static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
}

std::optional<std::int64_t> open_writer_last_change(const std::filesystem::path& path) {
  return open_writer_last_change_at(AT_FDCWD, path.native());
}

}  // namespace tavlen::platform
