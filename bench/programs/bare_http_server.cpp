// The baseline of the serve start: a bare Beast HTTP server that binds a free loopback port,
// prints its address line the way `tavlen --serve` does, and serves until it is killed.
#include <signal.h>

#include <cstdio>
#include <string>

#include "support/echo_server.h"

int main() {
  tavlen::bench::EchoServer server;
  const std::string line = "Bare Beast serves on http://127.0.0.1:" + std::to_string(server.port()) + "/\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  return 0;
}
