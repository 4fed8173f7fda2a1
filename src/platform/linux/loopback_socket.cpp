#include "platform/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.h"

namespace tavlen::platform {

namespace {

// Milliseconds left until `deadline`, for poll (0 once it passed).
int ms_left(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60'000));
}

// Waits until `fd` is readable or the deadline passes: true when readable.
std::expected<bool, std::string> wait_readable(int fd, Deadline deadline) {
  for (;;) {
    const int left = ms_left(deadline);
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, left);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return std::unexpected(last_os_error_text());
    if (n == 0 && std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
LoopbackConnection::~LoopbackConnection() { close(); }

void LoopbackConnection::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::expected<LoopbackConnection::Line, std::string> LoopbackConnection::read_line(std::size_t max_bytes,
                                                                                    Deadline deadline) {
  Line line{{}, LineEnd::peer_done};
  char buf[1024];
  while (line.text.size() < max_bytes) {
    auto ready = wait_readable(fd_, deadline);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return Line{std::move(line.text), LineEnd::timed_out};
    // Peek first, so that nothing past the line feed is taken from the connection.
    const std::size_t want = std::min(sizeof buf, max_bytes - line.text.size());
    const ssize_t n = ::recv(fd_, buf, want, MSG_PEEK);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error_text());
    }
    if (n == 0) return line;
    std::size_t take = static_cast<std::size_t>(n);
    bool done = false;
    for (std::size_t i = 0; i < take; ++i) {
      if (buf[i] == '\n') {
        take = i + 1;
        done = true;
        break;
      }
    }
    const ssize_t got = ::recv(fd_, buf, take, 0);
    if (got < 0) return std::unexpected(last_os_error_text());
    line.text.append(buf, static_cast<std::size_t>(got));
    if (done) return Line{std::move(line.text), LineEnd::line_feed};
  }
  return Line{std::move(line.text), LineEnd::too_long};
}

std::expected<void, std::string> LoopbackConnection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void LoopbackConnection::finish(Deadline deadline) {
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_WR);
  char buf[4096];
  for (std::size_t drained = 0; drained < 64 * 1024;) {
    auto ready = wait_readable(fd_, deadline);
    if (!ready || !*ready) break;
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  close();
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}
LoopbackListener::~LoopbackListener() { close(); }

void LoopbackListener::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::expected<LoopbackListener, LoopbackListener::Failure> LoopbackListener::open() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(Failure{"bind", last_os_error_text()});
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    Failure failure{"bind", last_os_error_text()};
    ::close(fd);
    return std::unexpected(std::move(failure));
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    Failure failure{"local addr", last_os_error_text()};
    ::close(fd);
    return std::unexpected(std::move(failure));
  }
  return LoopbackListener(fd, ntohs(addr.sin_port));
}

std::expected<std::optional<LoopbackConnection>, std::string> LoopbackListener::accept_until(Deadline deadline) {
  for (;;) {
    const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn >= 0) return std::optional<LoopbackConnection>(LoopbackConnection(conn));
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(last_os_error_text());
    auto ready = wait_readable(fd_, deadline);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::optional<LoopbackConnection>();
  }
}

}  // namespace tavlen::platform
