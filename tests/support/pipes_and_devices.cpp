/*
 * Makes special entries in the file system through plain system calls. Each call fails when
 * something already stands at the path, so an existing entry is left alone and the answer is
 * false.
 */
#include "support/pipes_and_devices.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace tavlen::testing {

bool make_pipe(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool make_socket(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its ending null, which the copy below includes: with the 108
  // bytes Linux gives, 107 characters fit.
  if (path.native().size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Bound and closed: the socket's entry stays on disk with no one behind it.
  bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

bool make_endless_device(const std::filesystem::path& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
}

}  // namespace tavlen::testing
