#include "accounts/oauth.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/unicode_text.h"
#include "json/writer.h"
#include "platform/random.h"

namespace tavlen::accounts {

namespace {

constexpr std::string_view kProduct = "Tavlen";

// How long the rest of a request (its headers) is read and dropped after the answer.
constexpr std::chrono::milliseconds kDrain{500};

constexpr std::string_view kStyle =
    ":root{color-scheme:light}\n"
    "*{box-sizing:border-box}\n"
    "body{margin:0;min-height:100vh;display:grid;place-items:center;color:#1D1B24;-webkit-font-smoothing:antialiased;"
    "font-family:\"Bai Jamjuree\",\"Helvetica Neue\",Helvetica,Arial,-apple-system,BlinkMacSystemFont,\"Segoe UI\","
    "sans-serif;background:#F5F3F8}\n"
    ".card{padding:2.75rem 1.75rem;max-width:27rem;animation:rise .28s cubic-bezier(.2,0,0,1) both}\n"
    ".wordmark{display:block;margin:0 0 24px;font-family:\"Sora\",\"Helvetica Neue\",Helvetica,Arial,sans-serif;"
    "font-size:1.4rem;font-weight:500;letter-spacing:-.01em;color:#2E2240}\n"
    "h1{display:flex;align-items:center;gap:10px;margin:0 0 12px;font-family:\"Sora\",\"Helvetica Neue\",Helvetica,"
    "Arial,sans-serif;font-size:1.4rem;font-weight:600;letter-spacing:-.005em;line-height:1.15;color:#2E2240}\n"
    ".pip{width:24px;height:24px;border-radius:4px;display:inline-grid;place-items:center;background:__ACCENT__;"
    "color:#FFFFFF;flex:none}\n"
    ".pip svg{width:14px;height:14px}\n"
    "p{margin:0;max-width:64ch;font-size:.97rem;line-height:1.55;color:#5F5870}\n"
    "@keyframes rise{from{opacity:0;transform:translateY(10px)}to{opacity:1;transform:none}}\n"
    "@media (prefers-reduced-motion:reduce){.card{animation:none}}";

constexpr std::string_view kSvgOpen =
    "<svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"3\" stroke-linecap=\"round\" "
    "stroke-linejoin=\"round\">";

constexpr std::string_view kSuccessTitle = "Signed in";
constexpr std::string_view kSuccessMessage = "You're all set \u2014 close this tab and head back to the app.";
constexpr std::string_view kFailureTitle = "Sign-in failed";
constexpr std::string_view kFailureMessage = "That didn't go through. Close this tab and try again from the app.";

// The fields of a line split at runs of Unicode white space.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < line.size()) {
    const std::size_t at = i;
    const char32_t c = base::next_code_point(line, i);
    if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
      if (start != std::string_view::npos) out.push_back(line.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(line.substr(start));
  return out;
}

std::string http_answer(bool ok_status, const std::string& page) {
  std::string out = ok_status ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 400 Bad Request\r\n";
  out += "Content-Type: text/html; charset=utf-8\r\n";
  out += "Content-Length: " + std::to_string(page.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += page;
  return out;
}

// True when `text` is valid UTF-8.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d >> 6) != 0x2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    constexpr std::array<char32_t, 5> kMin{0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string sign_in_error_code(std::string_view value) {
  for (std::string_view known : {"no_session", "not_invited", "access_denied", "sign_in_failed", "admin_consent_required"})
    if (value == known) return std::string(known);
  return "sign_in_failed";
}

std::string sign_in_page(bool success, std::string_view title, std::string_view message) {
  const std::string_view accent = success ? "#2E2240" : "#B42318";
  std::string style(kStyle);
  style.replace(style.find("__ACCENT__"), 10, accent);
  std::string mark(kSvgOpen);
  mark += success ? "<path d=\"M20 6 9 17l-5-5\"/>" : "<path d=\"M12 7v6\"/><path d=\"M12 16.6v.3\"/>";
  mark += "</svg>";
  std::string page = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
  page += title;
  page += " \u00B7 ";
  page += kProduct;
  page += "</title><style>" + style + "</style></head><body><main class=\"card\"><div class=\"wordmark\">";
  page += kProduct;
  page += "</div><h1><span class=\"pip\">" + mark + "</span>";
  page += title;
  page += "</h1><p>";
  page += message;
  page += "</p></main></body></html>";
  return page;
}

CallbackQuery read_callback_line(std::string_view line) {
  CallbackQuery out;
  const auto fields = fields_of(line);
  if (fields.size() < 2) return out;
  const std::string_view target = fields[1];
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return out;
  std::string_view query = target.substr(q + 1);
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (const std::size_t eq = pair.find('='); eq != std::string_view::npos) {
      const std::string_view key = pair.substr(0, eq);
      std::string value(pair.substr(eq + 1));
      if (key == "code") out.code = std::move(value);
      else if (key == "state") out.state = std::move(value);
      else if (key == "error") out.error = std::move(value);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting listener looks whether its receiving end is still there.
constexpr std::chrono::milliseconds kPoll{100};
// How long the callback's answer may take to write.
constexpr std::chrono::milliseconds kWrite{2'000};

// How a connection's request line ended.
enum class LineEnd : std::uint8_t { whole, too_long, timed_out };

// What one connection's request decides.
struct Verdict {
  bool callback;       // the right `state`: this ends the wait
  bool page;           // an HTTP answer is written
  bool ok_status;      // 200, else 400
  bool success;        // the success page, and the message is the code
  std::string message;
};

Verdict judge_request(const std::string& line, LineEnd end, std::string_view expected_state) {
  if (end == LineEnd::too_long) return {false, true, false, false, "read request: the request line is too long"};
  if (end == LineEnd::timed_out) return {false, true, false, false, "read request: timed out"};
  if (!valid_utf8(line)) return {false, false, false, false, "read request: stream did not contain valid UTF-8"};
  const CallbackQuery query = read_callback_line(line);
  if (!query.state || *query.state != expected_state)
    return {false, true, false, false, "unexpected sign-in callback (state mismatch)"};
  if (query.code) return {true, true, true, true, *query.code};
  if (query.error) return {true, true, true, false, sign_in_error_code(*query.error)};
  return {true, true, true, false, "missing authorization code"};
}

std::string answer_of(const Verdict& verdict) {
  return http_answer(verdict.ok_status, verdict.success ? sign_in_page(true, kSuccessTitle, kSuccessMessage)
                                                        : sign_in_page(false, kFailureTitle, kFailureMessage));
}

// A connection the listener has accepted: reading its request line, then, once answered,
// dropping what it still sends until it closes or `until` passes.
struct Visitor {
  platform::LoopbackConnection connection;
  std::string line;
  Clock::time_point until;
  bool answered = false;
};

}  // namespace

void loopback_listener_thread(SignInSender sender, std::string expected_state, platform::LoopbackListener listener,
                              ListenerTimes times) {
  const auto deadline = Clock::now() + times.accept;
  std::vector<Visitor> visitors;
  std::size_t strays = 0;
  bool accepting = true;
  // Every end closes the sockets before the outcome is sent: whoever hears it finds nobody
  // listening any more.
  const auto end_with = [&](SignInResult result) {
    listener.close();
    visitors.clear();
    sender.send(std::move(result));
  };
  for (;;) {
    // Nobody would hear the outcome: a newer listen took the slot, or the wait let go.
    if (sender.receiver_gone()) return;
    // Accept what is waiting; the deadline is looked at only when nothing is.
    while (accepting && visitors.size() < kMaxOpenConnections) {
      auto accepted = listener.accept_pending();
      if (!accepted) return end_with(SignInResult::failure("loopback accept failed: " + accepted.error()));
      if (!*accepted) {
        if (Clock::now() >= deadline) {
          accepting = false;
          listener.close();
        }
        break;
      }
      visitors.push_back({std::move(**accepted), {}, Clock::now() + times.read});
    }
    for (std::size_t i = 0; i < visitors.size();) {
      Visitor& v = visitors[i];
      const auto now = Clock::now();
      if (v.answered) {
        if (v.connection.drop_input() || now >= v.until) {
          visitors.erase(visitors.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          ++i;
        }
        continue;
      }
      auto read = v.connection.read_more(v.line, kMaxRequestLine);
      using Read = platform::LoopbackConnection::LineEnd;
      if (read && *read == Read::incomplete && now < v.until) {
        ++i;
        continue;
      }
      Verdict verdict = !read ? Verdict{false, false, false, false, "read request: " + read.error()}
                              : judge_request(v.line,
                                              *read == Read::too_long     ? LineEnd::too_long
                                              : *read == Read::incomplete ? LineEnd::timed_out
                                                                          : LineEnd::whole,
                                              expected_state);
      if (verdict.callback) {
        // Nothing more is served: the listening socket and the other connections go first.
        platform::LoopbackConnection connection = std::move(v.connection);
        listener.close();
        visitors.clear();
        // A failed write is ignored: the outcome stands either way.
        (void)connection.write_all(answer_of(verdict), now + kWrite);
        connection.finish(Clock::now() + kDrain);
        return end_with(verdict.success ? SignInResult::code(std::move(verdict.message))
                                        : SignInResult::failure(std::move(verdict.message)));
      }
      // Not the callback: answered without waiting for room (the page is for a person only),
      // and the wait goes on unless too many such connections came.
      if (verdict.page) {
        (void)v.connection.write_all(answer_of(verdict), now);
        v.connection.end_writing();
      }
      if (++strays >= kMaxStrayConnections) return end_with(SignInResult::failure(std::move(verdict.message)));
      if (verdict.page) {
        v.answered = true;
        v.until = now + kDrain;
        ++i;
      } else {
        visitors.erase(visitors.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    const bool reading = std::ranges::any_of(visitors, [](const Visitor& v) { return !v.answered; });
    if (!accepting && !reading) return end_with(SignInResult::failure("timed out waiting for sign-in"));
    // Sleep until something arrives, a visitor's time is up, or the next look at the slot.
    auto wake = Clock::now() + kPoll;
    if (accepting) wake = std::min(wake, deadline);
    std::vector<const platform::LoopbackConnection*> watched;
    for (const Visitor& v : visitors) {
      wake = std::min(wake, v.until);
      watched.push_back(&v.connection);
    }
    const bool room = accepting && visitors.size() < kMaxOpenConnections;
    if (auto waited = platform::wait_for_input(room ? &listener : nullptr, watched, wake); !waited)
      return end_with(SignInResult::failure("loopback accept failed: " + waited.error()));
  }
}

std::expected<ListenStart, std::string> start_loopback_listener(SignInSlot& slot, ListenerTimes times) {
  auto listener = platform::LoopbackListener::open();
  if (!listener) {
    const auto& f = listener.error();
    return std::unexpected((f.step == "bind" ? "oauth: bind loopback: " : "oauth: local addr: ") + f.text);
  }
  auto uuid = platform::random_uuid_v4();
  if (!uuid) return std::unexpected("oauth: bind loopback: " + uuid.error());
  std::string state = platform::uuid_hyphenated(*uuid);
  const std::uint16_t port = listener->port();
  auto [sender, receiver] = make_sign_in_channel();
  // The thread starts before the slot is touched, so a failure leaves the slot as it was.
  try {
    std::thread(loopback_listener_thread, std::move(sender), state, std::move(*listener), times).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("oauth: start listener: ") + e.what());
  }
  // The receiver replaced here is dropped outside the lock; its listener sees that and ends.
  std::optional<SignInReceiver> replaced = std::move(receiver);
  std::swap(*slot.receiver.lock(), replaced);
  return ListenStart{std::move(state), port};
}

void google_oauth_listen_command(core::Call call, core::Managed& app) {
  auto started = start_loopback_listener(app.part<SignInSlot>());
  if (!started) return call.responder.error(std::move(started.error()));
  std::string out = "{\"port\":" + std::to_string(started->port) + ",\"state\":";
  json::append_string(out, started->state);
  out += "}";
  call.responder.json(std::move(out));
}

}  // namespace tavlen::accounts
