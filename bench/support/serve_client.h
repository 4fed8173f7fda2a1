// The serve-door side of the benchmarks: an in-process door opened with the bench token, a channel
// database registered as the door's foreground channel, and a keep-alive HTTP client that posts
// commands with the bearer token.
//
// `ServeClient` is thread-compatible: one per benchmark thread. The door's own locks are its own.
#pragma once

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/state.h"
#include "index/index_db.h"
#include "shell/serve.h"

namespace tavlen::bench {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Opens a door on a free loopback port with the bench token and two I/O threads serving the
// shipped commands; prints the failure and exits the process when it cannot.
std::unique_ptr<shell::ServeDoor> open_bench_door(core::Managed& app);

// Makes `db` the index of a channel at `root` under `key`, registers it and makes it the
// foreground channel (under the registry lock); answers the database, owned by the registry.
index::IndexDb* register_foreground(core::Managed& app, const std::string& key,
                                    const std::filesystem::path& root, index::IndexDb db);
// The same for a channel held open in the background (the foreground one stays).
index::IndexDb* register_background(core::Managed& app, const std::string& key,
                                    const std::filesystem::path& root, index::IndexDb db);

// Opens the index of the channel at `root` as the program does (index/index_connection.h),
// brings it in line with the folder (a first open indexes every note), and registers it as the
// foreground channel under `key`; prints the failure and exits the process when it cannot.
void register_opened_channel(core::Managed& app, const std::string& key, const std::filesystem::path& root);

// One keep-alive connection to 127.0.0.1:`port`.
class ServeClient {
 public:
  explicit ServeClient(std::uint16_t port);

  // A POST to `target` with the bearer token (and the content type and body when given).
  Request request(const std::string& target, const std::string& token, const std::string& content_type = {},
                  std::string body = {}) const;
  // Writes `request` and reads its answer.
  Response call(const Request& request);

 private:
  std::uint16_t port_;
  boost::asio::io_context ioc_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
};

// Sends `request` once per iteration of `state`; an answer other than 200 stops the run with
// `failure`, or with the answer's body when `failure` is null. Sets the items processed and
// answers the size of the last answer's body.
std::size_t repeat_call(benchmark::State& state, ServeClient& client, const Request& request,
                        const char* failure = nullptr);

// Prints the usual table and keeps each run's items per second by benchmark name.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  std::map<std::string, double> rates;
};

}  // namespace tavlen::bench
