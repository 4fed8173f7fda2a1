// The sign-in loopback listener and the wait for its code, over real sockets on 127.0.0.1.
#include "accounts/oauth.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ranges>
#include <string>
#include <thread>

#include "accounts/sign_in_wait.h"

namespace tavlen::accounts {
namespace {

// A raw client socket connected to the listener's port (-1 when refused).
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` and reads the whole answer until the listener closes.
std::string talk(int fd, const std::string& request) {
  if (!request.empty()) (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

// The outcome the listener of `slot` sends, waited for up to 20 s.
SignInReceiver::Wait outcome_of(SignInSlot& slot) {
  auto receiver = std::exchange(*slot.receiver.lock(), std::nullopt);
  return await_sign_in_code(std::move(*receiver), std::chrono::seconds(20));
}

struct Served {
  std::string answer;
  SignInReceiver::Wait wait;
};

// Starts a listener, sends one request line (with the right state spliced in for "{state}") and
// waits for the outcome.
Served serve(std::string request, ListenerTimes times = {}) {
  SignInSlot slot;
  auto started = start_loopback_listener(slot, times);
  EXPECT_TRUE(started.has_value());
  if (auto at = request.find("{state}"); at != std::string::npos) request.replace(at, 7, started->state);
  const int fd = connect_to(started->port);
  EXPECT_GE(fd, 0);
  std::string answer = talk(fd, request);
  return {std::move(answer), outcome_of(slot)};
}

TEST(LoopbackListener, PassesTheCodeOnWithTheSuccessPage) {
  const Served s = serve("GET /cb?state={state}&code=abc+1%2F HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(s.answer.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "));
  EXPECT_NE(s.answer.find("<title>Signed in \u00B7 Tavlen</title>"), std::string::npos);
  EXPECT_NE(s.answer.find("background:#2E2240"), std::string::npos);
  ASSERT_EQ(s.wait.outcome, SignInReceiver::Outcome::received);
  EXPECT_TRUE(s.wait.result->ok);
  EXPECT_EQ(s.wait.result->text, "abc+1%2F");  // exactly as it stood: no decoding
}

TEST(LoopbackListener, DecidesEachCallback) {
  struct Case {
    std::string line;
    bool ok;
    std::string text;
    std::string status;
  };
  const Case cases[] = {
      {"GET /cb?state={state}&error=not_invited HTTP/1.1\r\n", false, "not_invited", "200 OK"},
      {"GET /cb?state={state}&error=consent_required HTTP/1.1\r\n", false, "sign_in_failed", "200 OK"},
      {"GET /cb?state={state}&error=x&code= HTTP/1.1\r\n", true, "", "200 OK"},
      {"GET /cb?state={state} HTTP/1.1\r\n", false, "missing authorization code", "200 OK"},
      {"GET /cb?code=1&state=x&state={state}&code=2 HTTP/1.1\r\n", true, "2", "200 OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Served s = serve(c.line);
    EXPECT_TRUE(s.answer.starts_with("HTTP/1.1 " + c.status + "\r\n"));
    if (!c.ok) {
      EXPECT_NE(s.answer.find("<title>Sign-in failed \u00B7 Tavlen</title>"), std::string::npos);
    }
    ASSERT_EQ(s.wait.outcome, SignInReceiver::Outcome::received);
    EXPECT_EQ(s.wait.result->ok, c.ok);
    EXPECT_EQ(s.wait.result->text, c.text);
  }
}

TEST(LoopbackListener, ConnectionsThatAreNotTheCallbackLeaveTheWaitRunning) {
  SignInSlot slot;
  auto started = start_loopback_listener(slot);
  ASSERT_TRUE(started);
  const int idle = connect_to(started->port);  // a browser's preconnect: silent all along
  struct Stray {
    std::string request;
    bool answered;  // with the 400 failure page; else closed without an answer
  };
  const Stray strays[] = {
      {"", true},  // a port scan: connects and closes
      {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true},
      {"GET /cb?state=nope&code=abc HTTP/1.1\r\n", true},
      {"GET /cb?code=abc HTTP/1.1\r\n", true},
      {"GET /cb?state=" + started->state + std::string(9000, 'a') + " HTTP/1.1\r\n", true},
      {"GET /\xff\xfe HTTP/1.1\r\n", false},
  };
  for (const Stray& stray : strays) {
    SCOPED_TRACE(stray.request.substr(0, 40));
    const int fd = connect_to(started->port);
    ASSERT_GE(fd, 0);
    if (stray.request.empty()) ::shutdown(fd, SHUT_WR);
    const std::string answer = talk(fd, stray.request);
    if (stray.answered) {
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n"));
      EXPECT_NE(answer.find("<title>Sign-in failed \u00B7 Tavlen</title>"), std::string::npos);
    } else {
      EXPECT_EQ(answer, "");
    }
  }
  const std::string callback = "GET /cb?state=" + started->state + "&code=k HTTP/1.1\r\n";
  EXPECT_TRUE(talk(connect_to(started->port), callback).starts_with("HTTP/1.1 200 OK\r\n"));
  // The silent connection held nothing up: it was never answered, and the listener has ended.
  EXPECT_EQ(talk(idle, ""), "");
  const auto wait = outcome_of(slot);
  ASSERT_EQ(wait.outcome, SignInReceiver::Outcome::received);
  EXPECT_TRUE(wait.result->ok);
  EXPECT_EQ(wait.result->text, "k");
}

TEST(LoopbackListener, ASlowClientIsAnsweredAndTheWaitGoesOn) {
  SignInSlot slot;
  auto started = start_loopback_listener(slot, {std::chrono::seconds(20), std::chrono::milliseconds(300)});
  ASSERT_TRUE(started);
  const int slow = connect_to(started->port);
  (void)::send(slow, "GET /cb?state=", 14, MSG_NOSIGNAL);  // never finished
  // The silent and the slow connection are both given up on after the read time.
  EXPECT_TRUE(talk(connect_to(started->port), "").starts_with("HTTP/1.1 400 Bad Request\r\n"));
  EXPECT_TRUE(talk(slow, "").starts_with("HTTP/1.1 400 Bad Request\r\n"));
  talk(connect_to(started->port), "GET /cb?state=" + started->state + "&error=access_denied HTTP/1.1\r\n");
  const auto wait = outcome_of(slot);
  ASSERT_EQ(wait.outcome, SignInReceiver::Outcome::received);
  EXPECT_EQ(wait.result->text, "access_denied");
}

TEST(LoopbackListener, TooManyStraysEndTheWaitWithTheLastOnesText) {
  SignInSlot slot;
  auto started = start_loopback_listener(slot);
  ASSERT_TRUE(started);
  for (std::size_t i = 0; i + 1 < kMaxStrayConnections; ++i)
    ASSERT_TRUE(talk(connect_to(started->port), "GET /cb?state=nope HTTP/1.1\r\n").starts_with("HTTP/1.1 400"));
  EXPECT_TRUE(talk(connect_to(started->port), "GET /cb HTTP/1.1\r\n").starts_with("HTTP/1.1 400"));
  const auto wait = outcome_of(slot);
  ASSERT_EQ(wait.outcome, SignInReceiver::Outcome::received);
  EXPECT_EQ(wait.result->text, "unexpected sign-in callback (state mismatch)");
  EXPECT_EQ(connect_to(started->port), -1);
}

TEST(LoopbackListener, ServesOneRequestOnly) {
  SignInSlot slot;
  auto started = start_loopback_listener(slot);
  ASSERT_TRUE(started);
  const int first = connect_to(started->port);
  ASSERT_GE(first, 0);
  talk(first, "GET /cb?state=" + started->state + "&code=c HTTP/1.1\r\n");
  EXPECT_EQ(connect_to(started->port), -1);  // the second request finds nobody listening
}

TEST(LoopbackListener, GivesUpWhenNobodyComes) {
  SignInSlot slot;
  ASSERT_TRUE(start_loopback_listener(slot, {std::chrono::milliseconds(100), std::chrono::seconds(10)}));
  const auto wait = outcome_of(slot);
  EXPECT_EQ(wait.result->text, "timed out waiting for sign-in");
}

// The threads of this process, and its open sockets.
std::size_t thread_count() {
  return static_cast<std::size_t>(std::ranges::distance(std::filesystem::directory_iterator("/proc/self/task")));
}
std::size_t socket_count() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string().starts_with("socket:")) ++n;
  }
  return n;
}

// Whether the thread and socket counts come down to at most the given ones within a second.
bool settles_to(std::size_t threads, std::size_t sockets) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (thread_count() > threads || socket_count() > sockets) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(LoopbackListener, ANewListenEndsTheEarlierOne) {
  SignInSlot slot;
  const std::size_t threads = thread_count(), sockets = socket_count();
  auto first = start_loopback_listener(slot);
  ASSERT_TRUE(first);
  for (int i = 1; i < 2000; ++i) ASSERT_TRUE(start_loopback_listener(slot)) << i;
  // Only the newest listener is left, waiting; the first one's port is closed.
  EXPECT_TRUE(settles_to(threads + 1, sockets + 1)) << thread_count() << " threads, " << socket_count() << " sockets";
  EXPECT_EQ(connect_to(first->port), -1);
  // The wait letting go ends the last one too.
  *slot.receiver.lock() = std::nullopt;
  EXPECT_TRUE(settles_to(threads, sockets)) << thread_count() << " threads, " << socket_count() << " sockets";
}

TEST(LoopbackListener, StateIsAVersion4Uuid) {
  SignInSlot slot;
  auto started = start_loopback_listener(slot, {std::chrono::milliseconds(50), std::chrono::seconds(1)});
  ASSERT_TRUE(started);
  ASSERT_EQ(started->state.size(), 36u);
  EXPECT_EQ(started->state[14], '4');
  EXPECT_NE(std::string("89ab").find(started->state[19]), std::string::npos);
}

TEST(SignInWait, LabelsAndOutcomes) {
  EXPECT_EQ(provider_label(std::string("microsoft")), "Microsoft");
  EXPECT_EQ(provider_label(std::string("google")), "Google");
  EXPECT_EQ(provider_label(std::string("Google")), "Provider");
  EXPECT_EQ(provider_label(std::nullopt), "Provider");
  {
    auto [sender, receiver] = make_sign_in_channel();
    sender.drop();
    EXPECT_EQ(await_sign_in_code(std::move(receiver), std::chrono::seconds(5)).outcome,
              SignInReceiver::Outcome::interrupted);
  }
  {
    auto [sender, receiver] = make_sign_in_channel();
    sender.send(SignInResult::code("early"));
    sender.drop();  // a message sent before the wait is still received
    const auto wait = await_sign_in_code(std::move(receiver), std::chrono::seconds(5));
    EXPECT_EQ(wait.outcome, SignInReceiver::Outcome::received);
    EXPECT_EQ(wait.result->text, "early");
  }
  auto [sender, receiver] = make_sign_in_channel();
  EXPECT_EQ(await_sign_in_code(std::move(receiver), std::chrono::milliseconds(50)).outcome,
            SignInReceiver::Outcome::timed_out);
  EXPECT_FALSE(sender.send(SignInResult::code("late")));  // the receiver is gone: discarded
  // An end assigned over is dropped as if destroyed: each side learns the other is gone.
  auto [old_sender, old_receiver] = make_sign_in_channel();
  auto [new_sender, new_receiver] = make_sign_in_channel();
  old_receiver = std::move(new_receiver);
  EXPECT_TRUE(old_sender.receiver_gone());
  EXPECT_FALSE(new_sender.receiver_gone());
  new_sender = std::move(old_sender);
  EXPECT_EQ(old_receiver.wait_for(std::chrono::seconds(5)).outcome, SignInReceiver::Outcome::interrupted);
}

TEST(SignInPage, ErrorCodes) {
  for (const char* known : {"no_session", "not_invited", "access_denied", "sign_in_failed", "admin_consent_required"})
    EXPECT_EQ(sign_in_error_code(known), known);
  EXPECT_EQ(sign_in_error_code(""), "sign_in_failed");
  EXPECT_EQ(sign_in_error_code("Not_Invited"), "sign_in_failed");
}

}  // namespace
}  // namespace tavlen::accounts
