#include "shell/serve.h"

#include "app/parts.h"

// Asio's thread fences are correct but ThreadSanitizer cannot model them; GCC warns at every use.
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include <openssl/crypto.h>
#include <signal.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "base/ascii.h"
#include "core/events.h"
#include "core/log.h"
#include "core/log_pseudonym.h"
#include "desktop/lifecycle.h"
#include "shell/page_log_line.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/child_process.h"
#include "platform/file_limit.h"
#include "platform/file_size_limit.h"
#include "platform/known_folders.h"
#include "platform/random.h"
#include "shell/application_configuration.h"
#include "shell/body_budget.h"
#include "shell/channel_file_origin.h"
#include "shell/connection_slots.h"
#include "shell/event_ring.h"
#include "shell/page_file_dialogs.h"
#include "shell/serve_port.h"
#include "shell/sse_event.h"
#include "shell/test_page_folder.h"
#include "shell/updater_operations.h"
#include "shell/vault_events.h"
#include "shell/window_commands.h"
#include "update/updater.h"

namespace tavlen::shell {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// A connection without the token must send a whole header in this time; one with it may idle
// this long between calls, and take this long over a body.
constexpr auto kHeaderTimeout = std::chrono::seconds(5);
constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr auto kWriteTimeout = std::chrono::seconds(30);
// After a last answer, what the client still sends is dropped for this long, up to this much.
constexpr auto kLingerTime = std::chrono::seconds(2);
// How long the end of a run waits for answers to calls already made to be written.
constexpr auto kAnswerDrainTime = std::chrono::seconds(2);
constexpr std::size_t kMaxLingerBytes = 1024 * 1024;
// A body is read this much at a time at most.
constexpr std::uint64_t kBodyReadBytes = 256 * 1024;
constexpr std::size_t kMaxUnprovenConnections = 512;
constexpr std::size_t kMaxProvenConnections = 4000;
// At most this many connections are answered "busy" at a time; past it, one that cannot be held
// is closed without an answer, so that a flood never costs more handles than this.
constexpr int kMaxTurnedAway = 1024;
// A new connection's first bytes are read this much at a time at most.
constexpr std::size_t kFirstReadBytes = 4096;
constexpr std::size_t kMaxQueuedEventBytes = 16u * 1024 * 1024;
// The events kept for streams that resume: the latest this many, in at most this many bytes.
constexpr std::size_t kKeptEvents = 4096;
constexpr std::size_t kKeptEventBytes = 8u * 1024 * 1024;

bool url_safe(std::string_view text) {
  for (char c : text) {
    const bool ok = base::is_ascii_alnum(c) || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// %XX sequences decoded; a malformed one answers nothing.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = base::hex_digit_value(text[i + 1]);
    const int low = base::hex_digit_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The value of `name` in a query string ("a=1&token=xyz"), decoded.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      return percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    }
  }
  return std::nullopt;
}

beast::string_view bsv(std::string_view text) { return beast::string_view(text.data(), text.size()); }

std::string_view media_type(std::string_view content_type) {
  const std::size_t semi = content_type.find(';');
  std::string_view type = content_type.substr(0, semi);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  return type;
}

}  // namespace

std::expected<std::filesystem::path, std::string> program_to_restart() {
  // After an update the new program stands where this one stood; this one's file has moved aside.
  const update::Updater* updater = update::process_updater();
  auto program = updater == nullptr ? std::nullopt : updater->restart_program();
  std::error_code ec;
  if (!program) program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !program) return std::unexpected("Tavlen can't restart itself here: it cannot tell where its program is.");
  const auto status = std::filesystem::status(*program, ec);
  const auto exec = std::filesystem::perms::owner_exec;
  if (ec || !std::filesystem::is_regular_file(status) || (status.permissions() & exec) == std::filesystem::perms::none) {
    return std::unexpected("Tavlen can't restart itself here: its program " + program->string() +
                           " is not there to start.");
  }
  return *program;
}

bool token_matches(std::string_view expected, std::string_view presented) noexcept {
  if (expected.empty() || expected.size() != presented.size()) return false;
  return CRYPTO_memcmp(expected.data(), presented.data(), expected.size()) == 0;
}

std::expected<std::string, std::string> serve_token() {
  if (const char* fixed = std::getenv("TAVLEN_SERVE_TOKEN"); fixed != nullptr && *fixed != '\0') {
    std::string token(fixed);
    if (!url_safe(token)) {
      return std::unexpected(
          "TAVLEN_SERVE_TOKEN may hold only letters, digits, \"-\" and \"_\"; set it to such a text or unset it.");
    }
    return token;
  }
  // Straight from the system's random source: drawing through OpenSSL would first load its
  // configuration and providers, milliseconds of the start.
  std::uint8_t bytes[32];
  if (!platform::fill_random_bytes(bytes)) return std::unexpected("couldn't draw random bytes for the serve token");
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // Base64url without padding: 32 bytes give 43 characters.
  std::string token;
  std::uint32_t bits = 0;
  int count = 0;
  for (unsigned char byte : bytes) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      token += kAlphabet[(bits >> count) & 63];
    }
  }
  if (count > 0) token += kAlphabet[(bits << (6 - count)) & 63];
  return token;
}

namespace {
constexpr std::string_view kServeTarget = "desktop_lib::shell";
}  // namespace

// How a serve run ends, shared by the door, its event streams and the shell link; it lives as long
// as the last of them, since the quit watchdog may fire after the door is gone. `mutex` is held only
// to set or read `ended`.
struct ServeRun {
  std::atomic<int> event_streams{0};  // event streams open now
  std::atomic<bool> quitting{false};  // a stop signal has come
  std::atomic<int> asked{0};          // pages asked to save by the stop signal
  std::atomic<int> answered{0};       // of them, the ones that answered quit_ready
  std::atomic<bool> restarting{false};  // the page asked for a restart: the run ends into a new program
  std::mutex mutex;
  std::condition_variable ended_signal;
  bool ended = false;

  void end() {
    std::lock_guard lock(mutex);
    ended = true;
    ended_signal.notify_all();
  }
  bool has_ended() {
    std::lock_guard lock(mutex);
    return ended;
  }
  void wait() {
    std::unique_lock lock(mutex);
    ended_signal.wait(lock, [this] { return ended; });
  }
  // A page answered the quit: true once every page asked has, or every page still there.
  bool quit_answered() {
    const int answers = answered.fetch_add(1) + 1;
    return answers >= asked.load() || answers >= event_streams.load();
  }
  // An event stream has closed. When it was the last while the pages were asked to save, no page
  // is left to answer, and the run ends; so it does when every page left has answered.
  void stream_closed() {
    const int left = event_streams.fetch_sub(1) - 1;
    if (!quitting.load() || has_ended()) return;
    if (left == 0) {
      core::log_info(kServeTarget, "[serve] no page holds the event stream any more; stopping");
      end();
    } else if (answered.load() > 0 && answered.load() >= left) {
      core::log_info(kServeTarget, "[serve] every page left has saved; stopping");
      end();
    }
  }
};

namespace {

// The shell link of a served run: events reach the pages on the event stream (failing when none
// holds it), and an exit ends the run. It holds the run, not the door, so a late watchdog is safe.
desktop::ShellLink serve_link(std::shared_ptr<ServeRun> run) {
  desktop::ShellLink link;
  link.emit_to_main = [run](std::string_view event, std::string_view payload) -> std::expected<void, std::string> {
    if (run->event_streams.load() == 0) return std::unexpected(std::string("no page holds the event stream"));
    core::emit(event, payload);
    return {};
  };
  // The lifecycle asks only for 0 here: the restart code comes from the window door's own exits.
  link.exit = [run](int) { run->end(); };
  link.quit_answered = [run] { return run->quit_answered(); };
  return link;
}

}  // namespace

struct ServeDoor::Impl {
  Impl(ServeOptions options, const core::CommandTable& table, core::Managed& app)
      : options(std::move(options)), table(table), app(app), acceptor(ioc), retry_timer(ioc), signals(ioc) {}

  void accept();
  void wait_for_stop_signal();
  void on_stop_signal();
  bool host_allowed(std::string_view host) const;
  bool origin_allowed(std::string_view origin) const;

  ServeOptions options;
  const core::CommandTable& table;
  core::Managed& app;
  // Before ioc: connections still queued in it leave their slots, tickets and streams on its way out.
  std::shared_ptr<ServeRun> run = std::make_shared<ServeRun>();
  // Every event emitted while the door is open, numbered, with the latest kept for streams that
  // resume; it outlives the emitter's listener, which may run once after it is unsubscribed.
  std::shared_ptr<EventRing> events;
  std::uint64_t events_listener = 0;
  ConnectionSlots slots{kMaxUnprovenConnections, kMaxProvenConnections};
  std::atomic<int> turning_away{0};  // connections answered "busy" and not yet ended
  std::atomic<int> calls_in_flight{0};  // commands dispatched whose answer is not yet written
  BodyBudget body_budget{kBodyBudgetBytes};
  net::io_context ioc;
  tcp::acceptor acceptor;
  net::steady_timer retry_timer;
  net::signal_set signals;
  std::uint16_t port = 0;
  std::string own_host_ip, own_host_name, own_origin_ip, own_origin_name;
  std::vector<std::thread> threads;
};

bool ServeDoor::Impl::host_allowed(std::string_view host) const {
  return host == own_host_ip || base::equal_ignoring_ascii_case(host, own_host_name);
}

bool ServeDoor::Impl::origin_allowed(std::string_view origin) const {
  return origin == own_origin_ip || base::equal_ignoring_ascii_case(origin, own_origin_name);
}

namespace {

std::string_view text_of(beast::string_view text) { return std::string_view(text.data(), text.size()); }

// One client connection. Each request's header is read and judged first (Host, Origin, the
// token, the body's size against the budget); its body is read only once the request is allowed,
// so that a refused request never costs the door more than its header.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, ServeDoor::Impl& door) : stream_(std::move(socket)), door_(door) {}
  ~Connection() {
    if (listener_id_ != 0) door_.events->close(listener_id_);
    if (holds_stream_) {
      page_stream_closed(listener_id_);
      door_.run->stream_closed();
    }
    if (counted_turned_away_) door_.turning_away.fetch_sub(1);
    call_answered();
    door_.slots.remove(slot_);
  }

  void start() {
    std::weak_ptr<Connection> weak = shared_from_this();
    beast::error_code ec;
    const bool sent = stream_.socket().available(ec) > 0;
    slot_ = door_.slots.add(
        [weak] {
          if (auto self = weak.lock()) net::post(self->stream_.get_executor(), [self] { self->push_out(); });
        },
        sent);
    if (slot_ == 0) {
      // Every connection held is answering a request: this one is told to come back.
      pushed_out_ = true;
      net::dispatch(stream_.get_executor(), beast::bind_front_handler(&Connection::turn_away, shared_from_this()));
      return;
    }
    net::dispatch(stream_.get_executor(), beast::bind_front_handler(&Connection::read_header, shared_from_this()));
  }

 private:
  using Request = http::request<http::string_body>;
  // Where an unproven connection is: what a push-out does depends on it.
  enum class Phase { waiting, header, busy, done };

  // The slots gave this connection's room to a newer one. One still to send or finish its request
  // is answered "busy" (by the handler of the read in flight, which ends); one done is closed.
  void push_out() {
    if (proven_ || pushed_out_) return;
    pushed_out_ = true;
    switch (phase_) {
      case Phase::waiting:
      case Phase::header:
        stream_.cancel();
        return;
      case Phase::busy:
        return;
      case Phase::done:
        return close();
    }
  }

  // Answers 503 with a Retry-After hint, before any request was read, and ends the connection.
  // A kept-alive connection that has sent nothing new is closed quietly instead.
  void turn_away() {
    phase_ = Phase::busy;
    if (answered_ && buffer_.size() == 0) return close();
    if (door_.turning_away.fetch_add(1) >= kMaxTurnedAway) {
      door_.turning_away.fetch_sub(1);
      return close();
    }
    counted_turned_away_ = true;
    too_many_connections();
  }

  // The next request. An unproven connection first waits for its first bytes, so that the slots
  // know it as idle until then.
  void read_header() {
    if (!proven_ && buffer_.size() == 0) return wait_for_request();
    parse_header();
  }

  void wait_for_request() {
    phase_ = Phase::waiting;
    if (answered_) door_.slots.mark_idle(slot_);
    stream_.expires_after(kHeaderTimeout);
    stream_.async_read_some(buffer_.prepare(kFirstReadBytes), [self = shared_from_this()](beast::error_code ec,
                                                                                           std::size_t read) {
      self->buffer_.commit(read);
      if (!self->pushed_out_ && !ec && !self->door_.slots.mark_reading(self->slot_)) self->pushed_out_ = true;
      if (self->pushed_out_) return self->turn_away();
      if (ec) return self->close();
      self->parse_header();
    });
  }

  void parse_header() {
    phase_ = Phase::header;
    parser_.emplace();
    parser_->header_limit(kMaxRequestHeaderBytes);
    // The body's size is judged after the header's checks (admit_body), not by the parser.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(proven_ ? kIdleTimeout : kHeaderTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&Connection::on_header, shared_from_this()));
  }

  void on_header(beast::error_code ec, std::size_t) {
    phase_ = Phase::busy;
    if (!proven_ && !pushed_out_ && !door_.slots.mark_busy(slot_)) pushed_out_ = true;
    if (pushed_out_) return turn_away();
    if (ec == http::error::header_limit) {
      return refuse(http::status::request_header_fields_too_large, "The request headers are larger than 16 KiB.");
    }
    if (ec && &ec.category() == &http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      return refuse(http::status::bad_request, "The request is not valid HTTP.");
    }
    if (ec) return close();
    const auto& request = parser_->get();
    keep_alive_ = request.keep_alive();
    // A second Host or Origin could name another server than the one checked.
    if (request.count(http::field::host) > 1) {
      return refuse(http::status::bad_request, "The request carries more than one Host field.");
    }
    if (request.count(http::field::origin) > 1) {
      return refuse(http::status::bad_request, "The request carries more than one Origin field.");
    }
    if (!door_.host_allowed(text_of(request[http::field::host]))) {
      return refuse(http::status::forbidden, "This server answers only requests addressed to 127.0.0.1 or localhost on its own port.");
    }
    if (request.find(http::field::origin) != request.end() &&
        !door_.origin_allowed(text_of(request[http::field::origin]))) {
      return refuse(http::status::forbidden, "This server answers only its own page.");
    }
    const std::string_view target = text_of(request.target());
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    const bool has_body = parser_->chunked() || parser_->content_length().value_or(0) > 0;

    if (path.starts_with("/ipc/")) {
      if (request.method() != http::verb::post) return refuse(http::status::method_not_allowed, "Commands are called with POST.");
      if (!bearer_ok(request)) return unauthorized();
      if (!prove()) return too_many_connections();
      command_name_ = path.substr(5);
      return admit_body();
    }
    if (path == "/log") {
      // The page's console lines, for the log file; the body is read like a command's.
      if (request.method() != http::verb::post) return refuse(http::status::method_not_allowed, "Log lines are sent with POST.");
      if (!bearer_ok(request)) return unauthorized();
      if (!prove()) return too_many_connections();
      log_line_ = true;
      return admit_body();
    }
    if (path == "/events") {
      if (request.method() != http::verb::get) return refuse(http::status::method_not_allowed, "Events are read with GET.");
      const auto from_query = query_value(query, "token");
      if (!bearer_ok(request) && !(from_query && token_matches(door_.options.token, *from_query))) return unauthorized();
      if (has_body) return refuse(http::status::bad_request, "An event stream is opened without a body.");
      if (!prove()) return too_many_connections();
      // Where the stream resumes: the browser's Last-Event-ID on a reconnect, else the position
      // the page learned at load.
      std::optional<std::string> since;
      if (auto last = request.find("Last-Event-ID"); last != request.end() && !last->value().empty()) {
        since = std::string(text_of(last->value()));
      } else {
        since = query_value(query, "since");
      }
      return start_events(std::move(since));
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      return refuse(http::status::method_not_allowed, "The page is read with GET.");
    }
    if (has_body) return refuse(http::status::bad_request, "The page is read without a body.");
    if (path.starts_with(kFilesPrefix)) return send_asset(request, answer_file(path, request));
    // The page and its files come from the embedded asset table, with the configuration's headers.
    static const AppContext context = build_app_context();
    if (auto test_page = answer_test_page(context, Door::serve, path)) return send_page(request, std::move(*test_page));
    send_page(request, answer_asset_request(context, Door::serve, path));
  }

  // A page of the application. An HTML page names the event position it was served at, which the
  // page reads from its navigation's server timing and opens its event stream from, so that what
  // the host emits while the page loads reaches it.
  void send_page(const Request& request, AssetAnswer asset) {
    if (asset.status == 200 && asset.content_type.starts_with("text/html")) {
      asset.headers.emplace_back("Server-Timing", "events;desc=\"" + door_.events->position() + "\"");
    }
    send_asset(request, std::move(asset));
  }

  // A channel file for the page; the address carries its own capability (an <img> sends no token).
  static AssetAnswer answer_file(std::string_view path, const Request& request) {
    std::optional<std::string_view> site;
    if (auto found = request.find("Sec-Fetch-Site"); found != request.end()) site = text_of(found->value());
    return answer_channel_file(path, site);
  }

  void send_asset(const Request& request, AssetAnswer asset) {
    auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(asset.status), request.version());
    response->set(http::field::content_type, bsv(asset.content_type));
    for (const auto& [name, value] : asset.headers) response->set(bsv(name), bsv(value));
    if (request.method() != http::verb::head) response->body() = std::move(asset.body);
    send(std::move(response));
  }

  // Moves this connection to the proven ones: it has shown the token.
  bool prove() {
    if (!proven_) proven_ = door_.slots.prove(slot_);
    return proven_;
  }

  // A call's body is read only when it has a length, fits the limit and fits what is left of the
  // door's budget; its ticket is held until the call is answered.
  void admit_body() {
    if (parser_->chunked()) return refuse(http::status::length_required, "Send the call's body with a Content-Length.");
    const std::uint64_t length = parser_->content_length().value_or(0);
    if (length > kMaxRequestBodyBytes) {
      return refuse(http::status::payload_too_large, "The request body is larger than 256 MiB, the most a call may carry.");
    }
    auto ticket = door_.body_budget.take(length);
    if (!ticket) return busy("The server is reading other large calls; send this one again in a moment.");
    body_ticket_ = std::move(*ticket);
    if (parser_->is_done()) return on_body({}, 0);
    parser_->body_limit(length);
    // The buffer reads at most its free room at a time; a few bytes of room would read a large
    // body a few bytes at a time.
    buffer_.reserve(std::min<std::uint64_t>(length, kBodyReadBytes));
    stream_.expires_after(kIdleTimeout);
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Connection::on_body, shared_from_this()));
  }

  // A body cut short (the client hung up or went quiet) is dropped with its connection.
  void on_body(beast::error_code ec, std::size_t) {
    if (ec) return close();
    if (buffer_.size() == 0) buffer_.shrink_to_fit();
    call_command(parser_->release());
  }

  bool bearer_ok(const Request& request) const {
    const std::string_view value = text_of(request[http::field::authorization]);
    constexpr std::string_view kScheme = "Bearer ";
    if (value.size() < kScheme.size() ||
        !base::equal_ignoring_ascii_case(value.substr(0, kScheme.size()), kScheme)) {
      return false;
    }
    return token_matches(door_.options.token, value.substr(kScheme.size()));
  }

  void unauthorized() {
    auto response = make_text(http::status::unauthorized, "The serve token is missing or wrong.");
    response->set(http::field::www_authenticate, "Bearer");
    keep_alive_ = false;
    send(std::move(response));
  }

  void too_many_connections() { busy("The server holds as many connections as it can; try again in a moment."); }

  void busy(std::string text) {
    auto response = make_text(http::status::service_unavailable, std::move(text));
    response->set(http::field::retry_after, "1");
    keep_alive_ = false;
    send(std::move(response));
  }

  void call_command(Request request) {
    if (log_line_) {
      log_line_ = false;
      body_ticket_.reset();
      auto logged = log_page_line(request.body());
      if (!logged) return reply(http::status::bad_request, std::move(logged.error()), keep_alive_);
      return reply(http::status::no_content, "", keep_alive_);
    }
    // Once a restart was asked for, no call reaches the program that is going: the page tries
    // again after the wait and so reaches the new one.
    if (door_.run->restarting.load()) return busy("Tavlen is restarting; send this again in a moment.");
    auto name = percent_decode(command_name_);
    if (!name) return reply(http::status::bad_request, "The command name in the address is not valid.", keep_alive_);
    if (*name == "plugin:process:restart") return restart();
    if (*name == "plugin:app:version") {
      // The one shell operation this door answers: the page names the version in its reports.
      std::string version;
      json::append_string(version, application_version());
      return send_answer(core::Answer{core::Answer::Kind::json, std::move(version)});
    }
    if (name->starts_with("plugin:updater:")) {
      auto self = shared_from_this();
      const bool started = start_updater_operation(std::string_view(*name).substr(7), [self](UpdaterAnswer answer) {
        net::post(self->stream_.get_executor(), [self, answer = std::move(answer)]() mutable {
          const auto kind = answer.ok ? core::Answer::Kind::json : core::Answer::Kind::error;
          self->send_answer(core::Answer{kind, std::move(answer.text)});
        });
      });
      if (started) return;
    }
    const std::string_view type = media_type(text_of(request[http::field::content_type]));
    std::string& payload = request.body();
    core::Body body;
    if (base::equal_ignoring_ascii_case(type, "application/octet-stream")) {
      body = core::Body::from_bytes(std::move(payload));
    } else if (payload.empty()) {
      // No body: a call without arguments.
    } else if (base::equal_ignoring_ascii_case(type, "application/json")) {
      auto value = json::parse(payload);
      if (!value) return reply(http::status::bad_request, "The JSON arguments could not be read: " + value.error(), keep_alive_);
      body = core::Body::from_json(std::move(*value));
    } else {
      return reply(http::status::unsupported_media_type,
                   "Send the arguments as application/json, or the bytes as application/octet-stream.", keep_alive_);
    }
    core::Responder responder([self = shared_from_this()](core::Answer answer) mutable {
      net::post(self->stream_.get_executor(),
                [self, answer = std::move(answer)]() mutable { self->send_answer(std::move(answer)); });
    });
    // Counted from before the dispatch: a command that ends the run (quit_ready) has its answer
    // written before the door stops.
    door_.calls_in_flight.fetch_add(1);
    call_in_flight_ = true;
    core::dispatch_command(door_.table, door_.app, core::Call{std::move(*name), std::move(body), std::move(responder)});
  }

  // The page's restart (after an update, to run the new program): answered first, then the run
  // ends and run_serve starts the program again in this process, on the same port with the same
  // token, so that the page reaches it again without a new address. A program that is not there
  // to start is refused, and the run goes on.
  void restart() {
    auto program = program_to_restart();
    if (!program) return reply(http::status::bad_request, std::move(program.error()), keep_alive_);
    door_.calls_in_flight.fetch_add(1);
    call_in_flight_ = true;
    if (door_.run->restarting.exchange(true)) return busy("Tavlen is restarting; send this again in a moment.");
    core::log_info(kServeTarget, "[serve] restarting into " + program->string());
    door_.run->end();
    send_answer(core::Answer{core::Answer::Kind::json, "null"});
  }

  void call_answered() {
    if (call_in_flight_) door_.calls_in_flight.fetch_sub(1);
    call_in_flight_ = false;
  }

  void send_answer(core::Answer answer) {
    body_ticket_.reset();
    switch (answer.kind) {
      case core::Answer::Kind::json: {
        auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, 11);
        response->set(http::field::content_type, "application/json");
        response->body() = std::move(answer.data);
        return send(std::move(response));
      }
      case core::Answer::Kind::bytes: {
        auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, 11);
        response->set(http::field::content_type, "application/octet-stream");
        response->body() = std::move(answer.data);
        return send(std::move(response));
      }
      case core::Answer::Kind::error:
        return reply(http::status::bad_request, std::move(answer.data), keep_alive_);
    }
  }

  std::shared_ptr<http::response<http::string_body>> make_text(http::status status, std::string text) {
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::content_type, "text/plain; charset=utf-8");
    response->body() = std::move(text);
    return response;
  }

  void reply(http::status status, std::string text, bool keep_alive) {
    keep_alive_ = keep_alive_ && keep_alive;
    send(make_text(status, std::move(text)));
  }

  // An answer given before the request's body was read; the connection ends after it.
  void refuse(http::status status, std::string text) { reply(status, std::move(text), false); }

  void send(std::shared_ptr<http::response<http::string_body>> response) {
    response->set("Referrer-Policy", "no-referrer");
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    response->keep_alive(keep_alive_);
    response->prepare_payload();
    stream_.expires_after(kWriteTimeout);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                        self->call_answered();
                        if (ec) return self->close();
                        self->answered_ = true;
                        if (!self->keep_alive_) return self->linger();
                        self->read_header();
                      });
  }

  // Closing with unread bytes from the client would reset the connection, and a reset can destroy
  // the answer before the client reads it. So the sending side is shut first, and what the client
  // still sends is read and dropped for a moment (a bounded amount) before the connection closes.
  void linger() {
    // Done: without the token, its room may go to a new connection.
    phase_ = Phase::done;
    if (!proven_ && !pushed_out_) door_.slots.mark_idle(slot_);
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTime);
    drain();
  }

  void drain() {
    stream_.async_read_some(net::buffer(discard_), [self = shared_from_this()](beast::error_code ec, std::size_t read) {
      self->drained_bytes_ += read;
      if (ec || self->drained_bytes_ > kMaxLingerBytes) return self->close();
      self->drain();
    });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  // --- server-sent events ---

  // The stream's answer head is queued first; the events the ring replays from `since` and the
  // live ones are posted after it, in their order.
  void start_events(std::optional<std::string> since) {
    stream_.expires_never();
    // Counted before the head can reach the client: a stop signal that comes once the page holds
    // its stream must ask this page too.
    door_.run->event_streams.fetch_add(1);
    holds_stream_ = true;
    queue_event(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Referrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
    // The sink runs under the ring's lock: it holds no strong reference there, so the last one
    // never goes (closing the sink) while the lock is held.
    std::weak_ptr<Connection> weak = shared_from_this();
    listener_id_ = door_.events->open(since, [weak, executor = stream_.get_executor()](const std::string& text) {
      net::post(executor, [weak, text]() mutable {
        if (auto self = weak.lock()) self->queue_event(std::move(text));
      });
    });
    page_stream_opened(listener_id_);
    watch_for_hang_up();
  }

  // The client sends nothing more on an event stream; a read ends only when it hangs up.
  void watch_for_hang_up() {
    stream_.async_read_some(net::buffer(discard_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->watch_for_hang_up();
    });
  }

  void queue_event(std::string text) {
    if (closed_) return;
    queued_bytes_ += text.size();
    if (queued_bytes_ > kMaxQueuedEventBytes) {
      // A client that reads nothing would make us hold every event: drop it instead.
      closed_ = true;
      return close();
    }
    events_.push_back(std::move(text));
    if (!writing_) write_next_event();
  }

  void write_next_event() {
    if (events_.empty()) {
      writing_ = false;
      return;
    }
    writing_ = true;
    net::async_write(stream_, net::buffer(events_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->closed_ = true;
        return self->close();
      }
      self->queued_bytes_ -= self->events_.front().size();
      self->events_.pop_front();
      self->write_next_event();
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  ServeDoor::Impl& door_;
  std::uint64_t slot_ = 0;
  bool proven_ = false;  // has shown the token
  Phase phase_ = Phase::waiting;
  bool pushed_out_ = false;           // the slots gave its room away, and that was dealt with
  bool answered_ = false;             // has sent an answer
  bool call_in_flight_ = false;       // counted in the door's calls in flight
  bool counted_turned_away_ = false;  // counted in the door's connections answered "busy"
  bool keep_alive_ = false;
  std::string command_name_;  // of the call whose body is being read, still percent-encoded
  bool log_line_ = false;     // the body being read is a console line for the log
  BodyBudget::Ticket body_ticket_;
  std::size_t drained_bytes_ = 0;
  std::uint64_t listener_id_ = 0;  // of its sink in the door's event ring
  bool holds_stream_ = false;  // counted in the run's event streams
  std::deque<std::string> events_;
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  bool closed_ = false;
  char discard_[4096];
};

bool out_of_file_handles(const beast::error_code& ec) {
  return ec == net::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

void ServeDoor::Impl::accept() {
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (ec) {
      // Out of file handles: the oldest connection without the token gives its handle up, so
      // that the page still gets in. Other failures wait a moment instead of spinning.
      const bool freed = out_of_file_handles(ec) && slots.close_oldest();
      retry_timer.expires_after(freed ? std::chrono::milliseconds(5) : std::chrono::milliseconds(50));
      retry_timer.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) accept();
      });
      return;
    }
    std::make_shared<Connection>(std::move(socket), *this)->start();
    accept();
  });
}

ServeDoor::ServeDoor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ServeDoor::~ServeDoor() {
  core::unsubscribe(impl_->events_listener);
  stop();
  for (auto& thread : impl_->threads) {
    if (thread.joinable()) thread.join();
  }
  // An emit already under way as the door's listener left posts to no stream's strand once the
  // I/O context goes.
  impl_->events->close_all();
}

std::expected<std::unique_ptr<ServeDoor>, std::string> ServeDoor::open(ServeOptions options,
                                                                      const core::CommandTable& table,
                                                                      core::Managed& app) {
  auto impl = std::make_unique<Impl>(std::move(options), table, app);
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), impl->options.port);
  beast::error_code ec;
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    return std::unexpected("Couldn't listen on 127.0.0.1:" + std::to_string(impl->options.port) + ": " + ec.message());
  }
  impl->port = impl->acceptor.local_endpoint().port();
  // The run's part of the event ids: an id of another run never resumes a stream of this one.
  auto run_id = platform::random_uuid_v4();
  if (!run_id) return std::unexpected("couldn't draw the event stream's run id: " + run_id.error());
  impl->events = std::make_shared<EventRing>(platform::uuid_simple_hex(*run_id), kKeptEvents, kKeptEventBytes);
  impl->events_listener = core::subscribe([events = impl->events](std::string_view name, std::string_view payload) {
    events->append(name, payload);
  });
  const std::string port_text = std::to_string(impl->port);
  impl->own_host_ip = "127.0.0.1:" + port_text;
  impl->own_host_name = "localhost:" + port_text;
  impl->own_origin_ip = "http://" + impl->own_host_ip;
  impl->own_origin_name = "http://" + impl->own_host_name;
  impl->accept();
  Impl* raw = impl.get();
  impl->signals.add(SIGINT);
  impl->signals.add(SIGTERM);
  impl->wait_for_stop_signal();
  // Before the threads start, so before any call or signal is handled.
  desktop::set_shell_link(serve_link(impl->run));
  const unsigned count = std::max(1u, raw->options.io_threads);
  for (unsigned i = 0; i < count; ++i) raw->threads.emplace_back([raw] { raw->ioc.run(); });
  return std::unique_ptr<ServeDoor>(new ServeDoor(std::move(impl)));
}

std::uint16_t ServeDoor::port() const noexcept { return impl_->port; }
bool ServeDoor::restart_asked() const noexcept { return impl_->run->restarting.load(); }
const std::string& ServeDoor::token() const noexcept { return impl_->options.token; }

std::string ServeDoor::address_line() const {
  return "Tavlen serves on http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->options.token;
}

void ServeDoor::Impl::wait_for_stop_signal() {
  signals.async_wait([this](beast::error_code ec, int) {
    if (ec) return;
    on_stop_signal();
    wait_for_stop_signal();
  });
}

// SIGTERM or SIGINT: the pages holding the event stream are asked to save first, through the
// lifecycle's quit flow; with none the run ends at once, and so it does on a second signal.
void ServeDoor::Impl::on_stop_signal() {
  if (run->quitting.exchange(true)) {
    core::log_info(kServeTarget, "[serve] a second stop signal: stopping without waiting for the page");
    return run->end();
  }
  desktop::Lifecycle* lifecycle = desktop::lifecycle_slot().get();
  if (lifecycle == nullptr || run->event_streams.load() == 0) return run->end();
  run->asked.store(run->event_streams.load());
  desktop::request_quit_of_pages(*lifecycle);
}

void ServeDoor::wait_for_stop() {
  impl_->run->wait();
  // Answers already asked for are written first, for at most a moment.
  const auto deadline = std::chrono::steady_clock::now() + kAnswerDrainTime;
  while (impl_->calls_in_flight.load() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ServeDoor::stop() {
  impl_->run->end();
  impl_->ioc.stop();
}

int run_serve(const core::CommandTable& table, std::uint16_t port, std::vector<std::string> args) {
  signal(SIGPIPE, SIG_IGN);
  platform::keep_running_past_file_size_limit();
  // Room for every connection the door may hold, and the files and databases besides.
  platform::raise_open_file_limit(kMaxUnprovenConnections + kMaxProvenConnections + 2048);
  auto token = serve_token();
  if (!token) {
    std::fprintf(stderr, "tavlen: %s\n", token.error().c_str());
    return 2;
  }
  // Start-up without a window: the state placed, the logger registered, the dispatcher's table
  // installed in the door. Steps of the setup hook that need no window join here as they are built.
  app::install_parts();
  static core::Managed* const app = new core::Managed();  // lives until the process ends
  core::init_logging();
  install_vault_events(*app);
  // The setup hook's steps that need no window (settings folder, the program's own folders,
  // lifecycle, the log pseudonym key, deep-link schemes); only a failing updater step stops us.
  if (auto setup = setup_without_window(*app, args); !setup) {
    core::log_error("desktop_lib::shell", "[setup] " + setup.error());
    std::fprintf(stderr, "tavlen: %s\n", setup.error().c_str());
    return 1;
  }
  // Without --port the door starts on the last start's port when it is free, so the page keeps its
  // origin and with it what it keeps in the browser's local storage.
  const std::uint16_t kept = port == 0 ? last_serve_port().value_or(0) : 0;
  auto door = ServeDoor::open(ServeOptions{kept != 0 ? kept : port, *token, 2}, table, *app);
  std::string moved;
  if (!door && kept != 0) {
    moved = "Tavlen: port " + std::to_string(kept) +
            " of the last start is taken, so it serves on another; what the page kept in this browser stays at the "
            "old address.\n";
    core::log_warn("desktop_lib::shell", "[serve] " + door.error());
    door = ServeDoor::open(ServeOptions{0, *token, 2}, table, *app);
  }
  if (!door) {
    core::log_error("desktop_lib::shell", "[serve] " + door.error());
    std::fprintf(stderr, "tavlen: %s\n", door.error().c_str());
    return 1;
  }
  if (port == 0) keep_serve_port((*door)->port());
  install_page_file_dialogs(*app);
  const std::string line = moved + (*door)->address_line() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  core::log_info("desktop_lib::shell", "[serve] serving on 127.0.0.1:" + std::to_string((*door)->port()));
  (*door)->wait_for_stop();
  remove_page_file_dialogs();
  const bool restart = (*door)->restart_asked();
  const std::uint16_t served_on = (*door)->port();
  door->reset();  // its sockets closed and threads joined: the port is free for the new program
  core::log_info("desktop_lib::shell", "[serve] stopped");
  if (!restart) return 0;
  auto program = program_to_restart();
  if (!program) {
    std::fprintf(stderr, "tavlen: %s\n", program.error().c_str());
    return 1;
  }
  // The token goes to the new program in its environment only: it is this user's alone to read.
  const std::string failed = platform::replace_this_process(
      {program->string(), "--serve", "--port", std::to_string(served_on)}, {{"TAVLEN_SERVE_TOKEN", *token}});
  core::log_error("desktop_lib::shell", "[serve] could not start the program again: " + failed);
  std::fprintf(stderr, "tavlen: could not start the program again: %s\n", failed.c_str());
  return 1;
}

}  // namespace tavlen::shell
