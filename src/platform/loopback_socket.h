// A TCP listener on the IPv4 loopback address and the connections it accepts, for the browser
// sign-in's redirect. Nothing here blocks without a deadline on the monotonic clock, so one
// thread can serve several connections at once. Each object is used by one thread at a time;
// moving it hands the socket over.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavlen::platform {

using Deadline = std::chrono::steady_clock::time_point;

class LoopbackListener;

// One accepted connection. Closed when destroyed.
class LoopbackConnection {
 public:
  explicit LoopbackConnection(int fd) : fd_(fd) {}
  LoopbackConnection(LoopbackConnection&& other) noexcept;
  LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
  ~LoopbackConnection();

  // What the line read so far is.
  enum class LineEnd : std::uint8_t { incomplete, line_feed, peer_done, too_long };
  // Adds to `line` what has arrived, without waiting: up to and including the first line feed,
  // and no more than `max_bytes` in all. Nothing past the line feed is taken from the connection.
  // Fails with the system's text when reading fails.
  std::expected<LineEnd, std::string> read_more(std::string& line, std::size_t max_bytes);
  // Writes all of `bytes`, waiting for room until `deadline` (a deadline already passed makes one
  // attempt that does not wait). Fails with the system's text, or "timed out".
  std::expected<void, std::string> write_all(std::string_view bytes, Deadline deadline);
  // Tells the peer that no more comes.
  void end_writing();
  // Reads and drops what the peer has sent, without waiting: true once the peer is done, reading
  // failed, or 64 KiB were dropped. Dropping the rest of a request before closing keeps the
  // close from turning into a reset that loses the answer on the peer's side.
  bool drop_input();
  // end_writing, then drop_input until it answers true or `deadline` passes, then close.
  void finish(Deadline deadline);
  void close();

 private:
  friend std::expected<void, std::string> wait_for_input(const LoopbackListener*,
                                                          std::span<const LoopbackConnection* const>, Deadline);
  int fd_;
  std::size_t dropped_ = 0;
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
  // A connection already waiting to be accepted, or none; never waits. Fails with the system's text.
  std::expected<std::optional<LoopbackConnection>, std::string> accept_pending();
  void close();

 private:
  friend std::expected<void, std::string> wait_for_input(const LoopbackListener*,
                                                          std::span<const LoopbackConnection* const>, Deadline);
  LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_;
  std::uint16_t port_;
};

// Waits until `listener` (when given) has a connection to accept, or one of `connections` has
// input or was closed by its peer, or `deadline` passes. Fails with the system's text.
std::expected<void, std::string> wait_for_input(const LoopbackListener* listener,
                                                std::span<const LoopbackConnection* const> connections,
                                                Deadline deadline);

}  // namespace tavlen::platform
