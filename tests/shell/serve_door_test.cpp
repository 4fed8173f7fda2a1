// The serve door against local clients without the token: their bodies are never read, they
// cannot crowd the page out, and requests that name two hosts or two origins are refused. A real
// door on a loopback port, driven over real sockets.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "core/state.h"
#include "platform/file_limit.h"
#include "shell/serve.h"
#include "support/resident_memory.h"

namespace {

using namespace tavlen;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr std::string_view kToken = "door-test-token-0123456789abcdefghijklmn";
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kBigBody = 250 * kMiB;
// Only turns a hang into a failure.
constexpr auto kDeadline = std::chrono::seconds(60);

// Answers the number of bytes the call carried.
void body_size(core::Call call, core::Managed&) { call.responder.json(std::to_string(call.body.bytes().size())); }

const core::CommandTable& door_commands() {
  static constexpr core::CommandRow kRows[] = {{"body_size", core::Run::quick, &body_size}};
  static const core::CommandTable table = *core::CommandTable::make(kRows);
  return table;
}

const std::string& one_mib() {
  static const std::string piece(kMiB, 'x');
  return piece;
}

// Runs `ioc` until `done()` holds; false when the deadline passes or nothing is left to run first.
bool run_until(net::io_context& ioc, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  ioc.restart();
  while (!done()) {
    if (ioc.stopped() || std::chrono::steady_clock::now() >= deadline) return false;
    ioc.run_one_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Requests on one connection of their own, driven on a shared io_context: a request's header is
// written at once and its answer read; body bytes, when asked for, go out in 1 MiB pieces while
// the answer is awaited, and stop once it has come or the door has closed the connection.
class Exchange {
 public:
  Exchange(net::io_context& ioc, std::uint16_t port) : socket_(ioc) {
    socket_.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
  }

  void start(const std::string& head) {
    parser_.emplace();
    answered_ = false;
    beast::error_code ec;
    net::write(socket_, net::buffer(head), ec);
    http::async_read(socket_, buffer_, *parser_, [this](beast::error_code read_ec, std::size_t) {
      answered_ = true;
      if (read_ec) parser_.reset();
    });
  }

  void send_body(std::uint64_t bytes) {
    body_left_ += bytes;
    if (!writing_) write_next();
  }

  bool answered() const { return answered_; }
  // 0 when the connection closed without an answer.
  unsigned status() const { return parser_ ? parser_->get().result_int() : 0; }
  std::string text() const { return parser_ ? parser_->get().body() : std::string(); }
  std::string field(http::field name) const {
    return parser_ ? std::string(parser_->get()[name]) : std::string();
  }
  std::uint64_t body_sent() const { return body_sent_; }

 private:
  void write_next() {
    writing_ = !answered_ && !write_failed_ && body_left_ > 0;
    if (!writing_) return;
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, kMiB));
    net::async_write(socket_, net::buffer(one_mib().data(), piece), [this](beast::error_code ec, std::size_t written) {
      body_left_ -= written;
      body_sent_ += written;
      if (ec) write_failed_ = true;
      write_next();
    });
  }

  tcp::socket socket_;
  beast::flat_buffer buffer_;
  std::optional<http::response_parser<http::string_body>> parser_;
  bool answered_ = false;
  bool writing_ = false;
  bool write_failed_ = false;
  std::uint64_t body_left_ = 0;
  std::uint64_t body_sent_ = 0;
};

// A request's header: its request line, `fields` (each ending in CRLF) and the blank line.
std::string head(std::string_view request_line, std::string_view fields) {
  return std::string(request_line) + "\r\n" + std::string(fields) + "\r\n";
}

class ServeDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = shell::ServeDoor::open({0, std::string(kToken), 2}, door_commands(), app_);
    ASSERT_TRUE(opened) << opened.error();
    door_ = std::move(*opened);
  }

  std::uint16_t port() const { return door_->port(); }
  std::string own_host() const { return "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n"; }
  std::string own_origin() const { return "Origin: http://127.0.0.1:" + std::to_string(port()) + "\r\n"; }
  static std::string bearer() { return "Authorization: Bearer " + std::string(kToken) + "\r\n"; }
  static std::string length(std::uint64_t bytes) { return "Content-Length: " + std::to_string(bytes) + "\r\n"; }
  // A whole call of body_size without a body, with `fields` besides its request line.
  static std::string call(std::string_view fields) { return head("POST /ipc/body_size HTTP/1.1", std::string(fields) + length(0)); }

  // One request on a connection of its own, and its answer.
  std::unique_ptr<Exchange> exchange(net::io_context& ioc, const std::string& request) const {
    auto one = std::make_unique<Exchange>(ioc, port());
    one->start(request);
    EXPECT_TRUE(run_until(ioc, [&] { return one->answered(); })) << "no answer in time";
    return one;
  }

  // How far this process's resident memory rose above what it held before `work`, at its peak.
  static std::optional<std::uint64_t> peak_rise(const std::function<void()>& work) {
    if (!tavlen::testing::restart_resident_peak()) return std::nullopt;
    const auto before = tavlen::testing::resident_memory();
    work();
    const auto after = tavlen::testing::resident_memory();
    if (!before || !after) return std::nullopt;
    return after->peak_bytes > before->now_bytes ? after->peak_bytes - before->now_bytes : 0;
  }

  core::Managed app_;
  std::unique_ptr<shell::ServeDoor> door_;
};

// Twelve clients each start a 250 MiB body the door must refuse; it answers from the header and
// never reads the bodies, so it holds far less than even one of them.
TEST_F(ServeDoorTest, RefusedRequestsNeverHaveTheirBodiesRead) {
  struct Case {
    std::string fields;
    unsigned status;
  };
  const Case cases[] = {
      {own_host(), 401},
      {own_host() + "Authorization: Bearer not-the-token\r\n", 401},
      {own_host() + bearer() + "Origin: http://evil.example\r\n", 403},
      {"Host: evil.example:" + std::to_string(port()) + "\r\n" + bearer(), 403},
  };
  net::io_context ioc;
  std::vector<std::unique_ptr<Exchange>> uploads;
  std::vector<unsigned> expected;
  const auto rise = peak_rise([&] {
    for (int i = 0; i < 12; ++i) {
      const Case& one = cases[i % std::size(cases)];
      uploads.push_back(std::make_unique<Exchange>(ioc, port()));
      uploads.back()->start(head("POST /ipc/body_size HTTP/1.1",
                                 one.fields + "Content-Type: application/octet-stream\r\n" + length(kBigBody)));
      uploads.back()->send_body(kBigBody);
      expected.push_back(one.status);
    }
    ASSERT_TRUE(run_until(ioc, [&] {
      return std::ranges::all_of(uploads, [](const auto& upload) { return upload->answered(); });
    })) << "the door did not answer every refused upload";
  });
  if (!rise) GTEST_SKIP() << "this system does not let a process read or restart its peak resident memory";
  for (std::size_t i = 0; i < uploads.size(); ++i) {
    EXPECT_EQ(uploads[i]->status(), expected[i]) << "upload " << i;
    EXPECT_LT(uploads[i]->body_sent(), kBigBody / 10) << "upload " << i << ": the door read on past the header";
  }
  EXPECT_LT(*rise, 128 * kMiB) << "the bodies sum to " << 12 * kBigBody / kMiB << " MiB";

  auto after = exchange(ioc, call(own_host() + bearer()));
  EXPECT_EQ(after->status(), 200u);
}

// Calls with the token share one budget for their bodies: those that do not fit in what is left
// are refused from their header with 503, and the door never holds more than the budget.
TEST_F(ServeDoorTest, CallBodiesInFlightShareOneBudget) {
  constexpr std::size_t kCalls = 12;
  constexpr std::size_t kFit = shell::kBodyBudgetBytes / kBigBody;
  net::io_context ioc;
  std::vector<std::unique_ptr<Exchange>> calls;
  const auto rise = peak_rise([&] {
    for (std::size_t i = 0; i < kCalls; ++i) {
      calls.push_back(std::make_unique<Exchange>(ioc, port()));
      calls.back()->start(head("POST /ipc/body_size HTTP/1.1",
                               own_host() + bearer() + "Content-Type: application/octet-stream\r\n" + length(kBigBody)));
    }
    // The calls that got a ticket wait for their bodies; the others are answered at once.
    ASSERT_TRUE(run_until(ioc, [&] {
      return std::ranges::count_if(calls, [](const auto& one) { return one->answered(); }) == kCalls - kFit;
    })) << "the calls past the budget were not refused";
    for (const auto& one : calls) {
      if (!one->answered()) one->send_body(kBigBody);
    }
    ASSERT_TRUE(run_until(ioc, [&] {
      return std::ranges::all_of(calls, [](const auto& one) { return one->answered(); });
    })) << "the calls within the budget were not answered";
  });
  std::size_t refused = 0;
  for (const auto& one : calls) {
    if (one->status() == 503) {
      ++refused;
      EXPECT_EQ(one->text(), "The server is reading other large calls; send this one again in a moment.");
      EXPECT_EQ(one->field(http::field::retry_after), "1");
    } else {
      EXPECT_EQ(one->status(), 200u);
      EXPECT_EQ(one->text(), std::to_string(kBigBody));
    }
  }
  EXPECT_EQ(refused, kCalls - kFit);
  if (rise) {
    EXPECT_LT(*rise, shell::kBodyBudgetBytes + 128 * kMiB);
  }
}

// Thousands of idle sockets without the token, half of them with the start of a header, do not
// keep the page's calls out: neither on its keep-alive connection nor on new ones.
TEST_F(ServeDoorTest, CallsAreAnsweredWhileThousandsOfIdleSocketsAreHeld) {
  constexpr std::size_t kIdle = 4000;
  const std::uint64_t limit = platform::raise_open_file_limit(kIdle + 4096);
  if (limit < kIdle + 2048) {
    GTEST_SKIP() << "holding " << kIdle << " sockets and the door's side of them needs about " << kIdle + 2048
                 << " file handles; this process may open " << limit;
  }
  net::io_context ioc;
  const auto page = exchange(ioc, call(own_host() + bearer()));
  ASSERT_EQ(page->status(), 200u);

  std::vector<tcp::socket> idle;
  idle.reserve(kIdle);
  const std::string partial = "POST /ipc/body_size HTTP/1.1\r\nHost: 127";
  for (std::size_t i = 0; i < kIdle; ++i) {
    beast::error_code ec;
    idle.emplace_back(ioc).connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port()), ec);
    ASSERT_FALSE(ec) << "socket " << i << ": " << ec.message();
    if (i % 2 == 1) net::write(idle.back(), net::buffer(partial), ec);  // the door may have closed it already
  }

  page->start(call(own_host() + bearer()));
  ASSERT_TRUE(run_until(ioc, [&] { return page->answered(); }));
  EXPECT_EQ(page->status(), 200u) << "the page's keep-alive connection";
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(exchange(ioc, call(own_host() + bearer()))->status(), 200u) << "call " << i << " on a new connection";
  }
}

// HTTP/1.1 allows one Host; a second one, or a second Origin, could name another server than the
// one checked, so either is refused, whatever the values.
TEST_F(ServeDoorTest, ADoubledHostOrOriginIsRefused) {
  const std::string host_twice = "The request carries more than one Host field.";
  const std::string origin_twice = "The request carries more than one Origin field.";
  const std::string evil_host = "Host: evil.example\r\n";
  const std::string evil_origin = "Origin: http://evil.example\r\n";
  struct Case {
    std::string fields;
    unsigned status;
    std::string text;
  };
  const Case cases[] = {
      {own_host() + own_host(), 400, host_twice},
      {own_host() + evil_host, 400, host_twice},
      {evil_host + own_host(), 400, host_twice},
      {own_host() + own_origin() + own_origin(), 400, origin_twice},
      {own_host() + evil_origin + own_origin(), 400, origin_twice},
      {own_host() + own_origin(), 200, "0"},
  };
  net::io_context ioc;
  for (const Case& one : cases) {
    const auto answer = exchange(ioc, call(one.fields + bearer()));
    EXPECT_EQ(answer->status(), one.status) << one.fields;
    EXPECT_EQ(answer->text(), one.text) << one.fields;
  }
}

// Bodies the door cannot budget or has no use for are refused from the header.
TEST_F(ServeDoorTest, BodiesWithoutALengthOrAUseAreRefused) {
  struct Case {
    std::string request;
    unsigned status;
  };
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  const Case cases[] = {
      {head("POST /ipc/body_size HTTP/1.1", own_host() + bearer() + chunked) + "5\r\nhello\r\n0\r\n\r\n", 411},
      {head("GET / HTTP/1.1", own_host() + length(5)) + "hello", 400},
      {head("GET /events HTTP/1.1", own_host() + bearer() + length(5)) + "hello", 400},
  };
  net::io_context ioc;
  for (const Case& one : cases) EXPECT_EQ(exchange(ioc, one.request)->status(), one.status) << one.request;
}

}  // namespace
