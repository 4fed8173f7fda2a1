// The benchmarks' plain HTTP baseline: one async Beast server on 127.0.0.1 that answers every
// request with its own body ("null" when empty), keep-alive, on two threads of its own.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <thread>
#include <vector>

namespace tavlen::bench {

class EchoServer {
 public:
  EchoServer();   // binds a free port and starts serving
  ~EchoServer();  // stops and joins its threads
  std::uint16_t port() const;

 private:
  void accept();
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
};

}  // namespace tavlen::bench
