// A one-shot TCP listener on the IPv4 loopback address and the one connection it accepts, for the
// browser sign-in's redirect. Waits are bounded by deadlines on the monotonic clock. Each object
// is used by one thread at a time; moving it hands the socket over.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavlen::platform {

using Deadline = std::chrono::steady_clock::time_point;

// One accepted connection. Closed when destroyed.
class LoopbackConnection {
 public:
  explicit LoopbackConnection(int fd) : fd_(fd) {}
  LoopbackConnection(LoopbackConnection&& other) noexcept;
  LoopbackConnection& operator=(LoopbackConnection&&) = delete;
  ~LoopbackConnection();

  // What `read_line` found.
  enum class LineEnd : std::uint8_t { line_feed, peer_done, too_long, timed_out };
  struct Line {
    std::string text;  // up to and including the first line feed
    LineEnd end;
  };
  // Reads up to and including the first line feed, at most `max_bytes`, until `deadline`.
  // Fails with the system's text when reading fails.
  std::expected<Line, std::string> read_line(std::size_t max_bytes, Deadline deadline);
  // Writes all of `bytes` (a failure is answered, the caller may ignore it).
  std::expected<void, std::string> write_all(std::string_view bytes);
  // Ends the answer and closes: the peer is told no more comes, and what it still sends is read
  // and dropped (at most 64 KiB, until `deadline`), so that unread request bytes do not turn the
  // close into a reset that loses the answer on the peer's side.
  void finish(Deadline deadline);
  void close();

 private:
  int fd_;
};

class LoopbackListener {
 public:
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&&) = delete;
  ~LoopbackListener();

  // Binds 127.0.0.1 at a port the system picks. Failures: {"bind", text} or {"local addr", text}.
  struct Failure {
    std::string step;
    std::string text;
  };
  static std::expected<LoopbackListener, Failure> open();

  std::uint16_t port() const { return port_; }
  // The next connection, or none when `deadline` passes first; fails with the system's text.
  std::expected<std::optional<LoopbackConnection>, std::string> accept_until(Deadline deadline);
  void close();

 private:
  LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_;
  std::uint16_t port_;
};

}  // namespace tavlen::platform
