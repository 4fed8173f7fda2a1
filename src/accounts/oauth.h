// The native half of a browser sign-in: a listener on 127.0.0.1 that waits for the browser's
// redirect request, answers it with a small result page and passes the authorization code (or an
// error text) to the waiting command through the sign-in slot. A connection that is not that
// callback (no request line, no or another `state`: a port scan, a browser's preconnect, another
// program) gets the failure page and the listener waits on, up to a number of such connections.
// A listener whose receiving end is gone (a newer listen replaced it, or the wait let go) ends.
// The listener writes nothing to the log.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/sign_in_channel.h"
#include "core/call.h"
#include "core/guarded.h"
#include "core/state.h"
#include "platform/loopback_socket.h"

namespace tavlen::accounts {

// The receiving end of the pending sign-in, a part of the application state. A listen replaces
// it; the wait takes it out.
struct SignInSlot {
  core::Guarded<std::optional<SignInReceiver>> receiver;
};

// How long the listener waits for the redirect, and for each connection's request line.
struct ListenerTimes {
  std::chrono::milliseconds accept{180'000};
  std::chrono::milliseconds read{10'000};
};

// The most bytes read for a request line.
inline constexpr std::size_t kMaxRequestLine = 8 * 1024;
// The most connections that are not the callback one listener answers: the last of them ends the
// wait with its own failure text.
inline constexpr std::size_t kMaxStrayConnections = 32;
// The most connections one listener holds open at once; more wait in the system's queue.
inline constexpr std::size_t kMaxOpenConnections = 8;

struct ListenStart {
  std::string state;
  std::uint16_t port;
};

// Opens the listener, starts the listener thread and puts its receiver in the slot in place of the
// one there (whose listener then ends). Takes the slot's lock only for the swap.
// Failures: "oauth: bind loopback: {}", "oauth: local addr: {}", "oauth: start listener: {}";
// the slot is left as it was.
std::expected<ListenStart, std::string> start_loopback_listener(SignInSlot& slot, ListenerTimes times = {});

// The listener thread's body: serves connections until the callback comes, the deadline passes,
// too many others came, or the receiving end is gone; sends at most one result.
void loopback_listener_thread(SignInSender sender, std::string expected_state, platform::LoopbackListener listener,
                              ListenerTimes times);

// The whole result page.
std::string sign_in_page(bool success, std::string_view title, std::string_view message);

// The error code passed on for an `error` value: one of the five known codes, else "sign_in_failed".
std::string sign_in_error_code(std::string_view value);

// The `code`, `state` and `error` of a request line (last occurrence wins, values as they stand).
struct CallbackQuery {
  std::optional<std::string> code, state, error;
};
CallbackQuery read_callback_line(std::string_view line);

// `google_oauth_listen`: answers {"port":…,"state":"…"}.
void google_oauth_listen_command(core::Call call, core::Managed& app);

}  // namespace tavlen::accounts
