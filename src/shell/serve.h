// The serve door: the whole application over a loopback HTTP server on 127.0.0.1, for any browser
// and for the tests. It serves the page's assets, delivers `POST /ipc/<command>` calls to the same
// dispatcher as the window door, and streams every emitted event on `GET /events`.
//
// Events carry ids, and the door keeps the latest (shell/event_ring.h), so that a page misses none
// between its load and its stream: an HTML page's answer names the position it was served at
// (`Server-Timing: events;desc="<id>"`), the page's first stream asks `?since=<id>`, and a
// reconnecting one sends `Last-Event-ID`; what came after is replayed first, or `events-missed`
// when it is no longer kept.
//
// Every request must name the server itself in `Host` (127.0.0.1:<port> or localhost:<port>) and,
// when it carries an `Origin`, come from the server's own origin (403 otherwise: no DNS rebinding,
// no other site). Commands and events need the run's token as a bearer (events also take ?token=),
// compared in constant time (401 otherwise). A doubled Host or Origin gets 400.
//
// A request's header is judged before its body is read: a refused request is answered at once and
// its connection closed, its body never read. A call's body needs a Content-Length (411 otherwise),
// at most 256 MiB (413), and room in the budget all calls in flight share (503 with Retry-After
// otherwise). Headers over 16 KiB get 431. A connection that has not shown the token must send a
// whole header within a few seconds; at most a few hundred such are held, and a new one closes
// the oldest, so that local clients without the token cannot keep the page out. One that has
// shown it may idle 30 s between calls.
//
// A stop signal (SIGTERM, SIGINT) lets the pages save first: with a page on the event stream the
// lifecycle's quit flow asks it (`lifecycle:quit-requested`) and the run ends on its `quit_ready`
// or the 8 s watchdog; without one, or on a second signal, the run ends at once.
//
// The page's restart (`plugin:process:restart`, after an update) is answered, then ends the run;
// run_serve starts the program again in this process, on the same port with the same token, so
// the page reaches the new program at the address it has. Calls that come in between are answered
// 503 with Retry-After. A program that cannot be started is refused and the run goes on.
//
// Threads: a small pool of I/O threads of its own; each connection's work is serialised on a strand.
// Takes no lock of the application state; the event emitter's lock only to subscribe and emit, the
// event ring's to keep an event and hand it on or to open and close a stream, the
// locks of its connection slots and body budget (each its own, held only to count), and the run's
// end lock, held only to mark or read the end.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "core/dispatcher.h"
#include "core/state.h"

namespace tavlen::shell {

inline constexpr std::uint64_t kMaxRequestBodyBytes = 256ull * 1024 * 1024;
inline constexpr std::uint32_t kMaxRequestHeaderBytes = 16 * 1024;
// What the bodies of all calls in flight may hold at once: two calls of the largest size.
inline constexpr std::uint64_t kBodyBudgetBytes = 2 * kMaxRequestBodyBytes;

struct ServeOptions {
  std::uint16_t port = 0;  // 0: any free port
  std::string token;
  unsigned io_threads = 2;
};

// The program a restart starts: the updated one after an install, else this one. Failure: it is
// not a file that can be started, as a one-line text.
std::expected<std::filesystem::path, std::string> program_to_restart();

class ServeDoor {
 public:
  // Binds 127.0.0.1:<port>, fills the process's shell link (desktop::set_shell_link) so that the
  // lifecycle's quit flow reaches the pages and ends the run, and starts serving on threads of its own.
  static std::expected<std::unique_ptr<ServeDoor>, std::string> open(ServeOptions options,
                                                                    const core::CommandTable& table,
                                                                    core::Managed& app);
  ~ServeDoor();  // stops serving and joins its threads

  std::uint16_t port() const noexcept;
  // True once the page asked for a restart (`plugin:process:restart`): the run has ended for it.
  bool restart_asked() const noexcept;
  const std::string& token() const noexcept;
  // "Tavlen serves on http://127.0.0.1:<port>/?token=<token>"
  std::string address_line() const;

  // Blocks until the run ends, then for at most 2 s while answers to calls already made are
  // written. The run ends on stop(); SIGINT or SIGTERM with no page holding the event stream;
  // else, after the first such signal has asked the pages to save, the lifecycle's quit (a page's
  // quit_ready or the watchdog), the last stream closing, or a second signal.
  void wait_for_stop();
  void stop();

  struct Impl;

 private:
  explicit ServeDoor(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The run's token: TAVLEN_SERVE_TOKEN when set (URL-safe characters only), else 43 new random
// URL-safe characters.
std::expected<std::string, std::string> serve_token();

// Constant-time comparison of a presented token with the run's token.
bool token_matches(std::string_view expected, std::string_view presented) noexcept;

// The whole serve mode: places the state, opens the door, prints its address line on standard
// output and serves until the run ends (see wait_for_stop). Answers the process's exit status.
int run_serve(const core::CommandTable& table, std::uint16_t port, std::vector<std::string> args);

}  // namespace tavlen::shell
