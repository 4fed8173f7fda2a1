/*
 * Serves the echo baseline with a chain of asynchronous operations. Each accepted socket becomes a
 * Session that reads a request, writes the answer and reads again until an error ends it;
 * meanwhile the acceptor has already queued the next accept.
 */
#include "support/echo_server.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>

namespace tavlen::bench {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

struct Session : std::enable_shared_from_this<Session> {
  explicit Session(tcp::socket s) : stream(std::move(s)) {}
  void read() {
    // Starts from an empty message so that nothing of the previous request carries over; `buffer`
    // is kept, as it may already hold bytes of the next one.
    request = {};
    // The captured `self` is what keeps the session alive; when a handler returns without starting
    // another operation, the last reference goes and the socket closes.
    http::async_read(stream, buffer, request, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->response = http::response<http::string_body>(http::status::ok, 11);
      self->response.set(http::field::content_type, "application/json");
      self->response.body() = self->request.body().empty() ? "null" : self->request.body();
      self->response.keep_alive(true);
      self->response.prepare_payload();
      // The write refers to the response until it completes, so the response is a member and not a
      // local.
      http::async_write(self->stream, self->response, [self](beast::error_code wec, std::size_t) {
        if (!wec) self->read();
      });
    });
  }
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  http::response<http::string_body> response;
};

}  // namespace

EchoServer::EchoServer() : acceptor_(ioc_, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0)) {
  // The first accept is queued before the threads start, because run() returns at once when there
  // is no work.
  accept();
  for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ioc_.run(); });
}

EchoServer::~EchoServer() {
  // An accept is always pending, so run() would not return by itself; the threads are joined
  // before the members they use are destroyed.
  ioc_.stop();
  for (auto& t : threads_) t.join();
}

std::uint16_t EchoServer::port() const { return acceptor_.local_endpoint().port(); }

void EchoServer::accept() {
  // Two threads run the context, so each connection gets its own strand, which keeps its handlers
  // from running at the same time.
  acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket s) {
    if (!ec) std::make_shared<Session>(std::move(s))->read();
    accept();
  });
}

}  // namespace tavlen::bench
