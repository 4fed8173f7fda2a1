// Round trips per second of a small command (`home_dir`) over the serve door, with 1 and 8
// concurrent keep-alive clients, beside a bare Beast echo server driven by the same clients in the
// same run. The ratio printed at the end is what the door, the dispatcher and the runtime cost.
#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <memory>
#include <thread>

#include "support/bench_channel.h"
#include "support/serve_client.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
namespace bench = tavlen::bench;

// The baseline: one async Beast server that answers every request with its own body (keep-alive).
class EchoServer {
 public:
  EchoServer() : acceptor_(ioc_, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0)) {
    accept();
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }
  ~EchoServer() {
    ioc_.stop();
    for (auto& t : threads_) t.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Session : std::enable_shared_from_this<Session> {
    explicit Session(tcp::socket s) : stream(std::move(s)) {}
    void read() {
      request = {};
      http::async_read(stream, buffer, request, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;
        self->response = http::response<http::string_body>(http::status::ok, 11);
        self->response.set(http::field::content_type, "application/json");
        self->response.body() = self->request.body().empty() ? "null" : self->request.body();
        self->response.keep_alive(true);
        self->response.prepare_payload();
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
  void accept() {
    acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket s) {
      if (!ec) std::make_shared<Session>(std::move(s))->read();
      accept();
    });
  }
  net::io_context ioc_;
  tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
};

struct Servers {
  Servers() {
    bench::quiet_logging();
    door = bench::open_bench_door(app);
  }
  tavlen::core::Managed app;
  std::unique_ptr<tavlen::shell::ServeDoor> door;
  EchoServer echo;
};
Servers& servers() {
  static Servers* const made = new Servers();
  return *made;
}

void round_trips(benchmark::State& state, std::uint16_t port, const char* target, const std::string& token) {
  bench::ServeClient client(port);
  bench::repeat_call(state, client, client.request(target, token), "the call failed");
}

void BM_ServeDoorHomeDir(benchmark::State& state) {
  Servers& s = servers();
  round_trips(state, s.door->port(), "/ipc/home_dir", s.door->token());
}

void BM_BareBeastEcho(benchmark::State& state) {
  Servers& s = servers();
  round_trips(state, s.echo.port(), "/echo", "none");
}

BENCHMARK(BM_ServeDoorHomeDir)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_BareBeastEcho)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* threads : {"1", "8"}) {
    const std::string suffix = std::string("/real_time/threads:") + threads;
    const auto door = reporter.rates.find("BM_ServeDoorHomeDir" + suffix);
    const auto echo = reporter.rates.find("BM_BareBeastEcho" + suffix);
    if (door == reporter.rates.end() || echo == reporter.rates.end() || door->second <= 0) continue;
    std::printf("%s client(s): serve door %.0f calls/s, bare Beast echo %.0f/s, echo/door = %.2f\n", threads,
                door->second, echo->second, echo->second / door->second);
  }
  benchmark::Shutdown();
  return 0;
}
