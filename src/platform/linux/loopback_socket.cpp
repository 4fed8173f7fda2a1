#include "platform/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/os_error.h"

namespace tavlen::platform {

namespace {

// Bounds the input thrown away over a connection's whole life, as the count moves along with the
// connection.
constexpr std::size_t kMaxDropped = 64 * 1024;

// Milliseconds left until `deadline`, for poll (0 once it passed).
int ms_left(Deadline deadline) {
  // Rounded up, so 0.4 ms left becomes 1. Rounded down it would be 0, and poll would return at
  // once, over and over, until the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60'000));
}

// Polls `fds` until one is ready or the deadline passes.
std::expected<void, std::string> poll_until(std::vector<pollfd>& fds, Deadline deadline) {
  // Reaching the deadline is a success too, so callers look at the clock themselves. A poll that
  // ends empty before it, as when the wait was cut to 60 seconds, goes round again with the time
  // left.
  for (;;) {
    const int n = ::poll(fds.data(), fds.size(), ms_left(deadline));
    if (n > 0) return {};
    if (n < 0 && errno != EINTR) return std::unexpected(last_os_error_text());
    if (n == 0 && std::chrono::steady_clock::now() >= deadline) return {};
  }
}

}  // namespace

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), dropped_(other.dropped_) {}

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    dropped_ = other.dropped_;
  }
  return *this;
}

LoopbackConnection::~LoopbackConnection() { close(); }

void LoopbackConnection::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::expected<LoopbackConnection::LineEnd, std::string> LoopbackConnection::read_more(std::string& line,
                                                                                      std::size_t max_bytes) {
  char buf[1024];
  // `line` grows over several calls, and the cap counts what earlier calls added. A line feed as
  // the last allowed byte still ends the line properly.
  while (line.size() < max_bytes) {
    // Peek first, so that nothing past the line feed is taken from the connection.
    const std::size_t want = std::min(sizeof buf, max_bytes - line.size());
    const ssize_t n = ::recv(fd_, buf, want, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return LineEnd::incomplete;
      return std::unexpected(last_os_error_text());
    }
    // `want` is at least 1 here, so 0 can only mean that the peer stopped sending; `line` may hold
    // an unfinished line.
    if (n == 0) return LineEnd::peer_done;
    std::size_t take = static_cast<std::size_t>(n);
    bool done = false;
    if (const auto* lf = std::find(buf, buf + take, '\n'); lf != buf + take) {
      // For a peeked "GET /\r\nHost" the line feed is at 6, so 7 bytes are taken and "Host" stays
      // queued.
      take = static_cast<std::size_t>(lf - buf) + 1;
      done = true;
    }
    const ssize_t got = ::recv(fd_, buf, take, MSG_DONTWAIT);
    if (got < 0) return std::unexpected(last_os_error_text());
    line.append(buf, static_cast<std::size_t>(got));
    if (done) return LineEnd::line_feed;
  }
  return LineEnd::too_long;
}

std::expected<void, std::string> LoopbackConnection::write_all(std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error, where SIGPIPE would end the
    // process by default. Accepted sockets are blocking, so MSG_DONTWAIT is needed on each call.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(last_os_error_text());
    // Looked at only when the send buffer is full, so bytes that fit go out even after the
    // deadline.
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected("timed out");
    std::vector<pollfd> fds{{fd_, POLLOUT, 0}};
    if (auto waited = poll_until(fds, deadline); !waited) return waited;
  }
  return {};
}

void LoopbackConnection::end_writing() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// True means that waiting for more is pointless: the peer is done, an error came, the bound is
// reached or the connection is closed. False means that more may still arrive.
bool LoopbackConnection::drop_input() {
  char buf[4096];
  while (fd_ >= 0 && dropped_ < kMaxDropped) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n <= 0) return true;
    dropped_ += static_cast<std::size_t>(n);
  }
  return true;
}

// Closing a TCP socket with input still unread resets the connection, which can cost the peer the
// reply. So the writing side is ended first and input is dropped until the peer is done or the
// deadline passes.
void LoopbackConnection::finish(Deadline deadline) {
  end_writing();
  while (!drop_input() && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> fds{{fd_, POLLIN, 0}};
    if (!poll_until(fds, deadline)) break;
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
  // The listener must not block, or accept_pending would hang once the queue is empty instead of
  // giving an empty optional.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(Failure{"bind", last_os_error_text()});
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the kernel pick a free one, which getsockname reads back below.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    // The text is taken before close, which may change errno.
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

std::expected<std::optional<LoopbackConnection>, std::string> LoopbackListener::accept_pending() {
  for (;;) {
    const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn >= 0) return std::optional<LoopbackConnection>(LoopbackConnection(conn));
    // A connection reset while it waited, or a signal: try the next one.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<LoopbackConnection>();
    return std::unexpected(last_os_error_text());
  }
}

std::expected<void, std::string> wait_for_input(const LoopbackListener* listener,
                                                std::span<const LoopbackConnection* const> connections,
                                                Deadline deadline) {
  std::vector<pollfd> fds;
  fds.reserve(connections.size() + 1);
  // Closed sockets are left out; if none remain, the call just sleeps until the deadline. Nothing
  // says which socket became ready, so the caller tries each.
  if (listener && listener->fd_ >= 0) fds.push_back({listener->fd_, POLLIN, 0});
  for (const LoopbackConnection* c : connections)
    if (c->fd_ >= 0) fds.push_back({c->fd_, POLLIN, 0});
  return poll_until(fds, deadline);
}

}  // namespace tavlen::platform
