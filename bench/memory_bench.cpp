// Resident memory of a real `tavlen --serve` on a generated channel of 50,000 notes
// (TAVLEN_BENCH_NOTES to change the count), read from /proc/<pid>/status of the serve process:
//  - idle: after the cold open of the channel has reached `index-ready` and the host has gone quiet;
//  - after search: after 1,000 mixed `search_notes` calls (words, word pairs, prefixes of one to
//    three letters, titles, words with punctuation, words no note holds);
//  - peak during outside writes: the most held (VmHWM, started afresh just before, and RSS sampled
//    every 10 ms) while this process writes 10,000 new notes into the channel, until the last of
//    them is found by `search_notes`.
// Baseline in the same run: this binary started again with --bare-search runs a fifth of the queries as
// a bare FTS5 MATCH with bm25 order, snippet and LIMIT 100 on the index the host built, with
// SQLite's default settings, and reports its own resident set. The serve process inherits this
// process's environment (MALLOC_ARENA_MAX, GLIBC_TUNABLES...) for experiments.
//
// The cold open on its own (BM_ColdOpenPeakAndTime): a fresh `tavlen --serve` with a fresh home is
// sent `open_vault` for the generated channel without its index; the figures are the time from
// the call to the channel's `index-ready` and the serve process's peak (VmHWM, read once the host
// has gone quiet after `index-ready`, so it holds the whole open). The anchor, run alternately
// with the program in the same run, is this binary started again with --bare-insert: it reads every
// note file of the same folder one by one into a bare FTS5 table (the index's tokenizer, one
// transaction, SQLite's default cache) and reports its own time and VmHWM. Each side runs
// kColdOpenRounds times; the fastest time and the largest peak of each side are compared. Once
// more, the same bare insert with the index's prefix option (which the index must keep for its
// prefix searches) is printed beside them, as the part of the open's time that is FTS5's own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/sqlite.h"
#include "index/search.h"
#include "json/writer.h"
#include "support/bench_channel.h"
#include "support/serve_client.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;
using namespace tavlen;
using namespace std::chrono_literals;
using bench::Clock;

constexpr std::size_t kQueries = 1000;
constexpr std::size_t kOutsideNotes = 10'000;
constexpr double kIdleGoalMb = 150;
constexpr double kPeakGoalMb = 250;
// The baseline runs every fifth query (every kind of the mix comes in turn): its resident set is set
// by the largest query, and the bare statement, without the host's shortcuts, is slow.
constexpr std::size_t kBareEvery = 5;
constexpr const char* kLastMarker = "zqxlastoutsidenote";
constexpr int kColdOpenRounds = 2;
constexpr double kColdOpenPeakGoalMb = 120;
constexpr double kColdOpenTimeGoalRatio = 1.5;

// Figures in MB (10^6 bytes) from the kB lines of /proc/<pid>/status.
std::map<std::string, double> status_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::map<std::string, double> fields;
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || !line.ends_with(" kB")) continue;
    fields[line.substr(0, colon)] = std::strtod(line.c_str() + colon + 1, nullptr) * 1024 / 1e6;
  }
  return fields;
}

double rss_mb(pid_t pid) { return status_of(pid)["VmRSS"]; }

// How the resident set splits: heap and other private memory, mapped files, shared memory.
std::string rss_parts(pid_t pid) {
  auto s = status_of(pid);
  char text[160];
  std::snprintf(text, sizeof text, "%.0f MB (anonymous %.0f, files %.0f, shared %.0f)", s["VmRSS"],
                s["RssAnon"], s["RssFile"], s["RssShmem"]);
  return text;
}

// The CPU time `pid` has used so far, in clock ticks (user and system, from /proc/<pid>/stat).
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stol(field);
    if (i == 15) system = std::stol(field);
  }
  return user + system;
}

// Waits until `pid` has used under 5% of a core for a whole second (at most a minute): the work
// that follows an event (the sweep after a rebuild, say) has ended.
// Answers the seconds waited.
int wait_until_idle(pid_t pid) {
  const long per_second = sysconf(_SC_CLK_TCK);
  int second = 0;
  while (second < 60) {
    const long before = cpu_ticks(pid);
    std::this_thread::sleep_for(1s);
    ++second;
    if ((cpu_ticks(pid) - before) * 20 < per_second) break;
  }
  return second;
}

// Starts the peak (VmHWM) of `pid` afresh from what it holds now.
void restart_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// The words of a text: runs of letters and digits (bytes outside ASCII count as letters).
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t begin = std::string::npos;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool inside = i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) ||
                                            static_cast<unsigned char>(text[i]) >= 0x80);
    if (inside && begin == std::string::npos) begin = i;
    if (!inside && begin != std::string::npos) {
      out.push_back(text.substr(begin, i - begin));
      begin = std::string::npos;
    }
  }
  return out;
}

// 1,000 queries drawn from the channel's notes, the same every run.
std::vector<std::string> query_mix(const std::vector<bench::GeneratedNote>& notes) {
  std::mt19937_64 random(11);
  auto note_words = [&] {
    for (;;) {
      auto words = split_words(notes[random() % notes.size()].text);
      if (!words.empty()) return words;
    }
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < kQueries; ++i) {
    auto words = note_words();
    const std::string& word = words[random() % words.size()];
    switch (i % 8) {
      case 0: case 1: case 2: out.push_back(word); break;
      case 3: out.push_back(word + " " + words[random() % words.size()]); break;
      case 4: case 5: out.push_back(word.substr(0, 1 + i % 3)); break;
      case 6: out.push_back(notes[random() % notes.size()].title); break;
      default: out.push_back(i % 16 == 7 ? "\"" + word + "'s\"?" : "qzv" + std::to_string(i));
    }
  }
  return out;
}

// A child process with its standard output on a pipe to this one, killed and waited for on drop.
struct Child {
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      throw std::runtime_error("could not start " + args[0]);
    }
    out = fdopen(fds[0], "r");
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (drain.joinable()) drain.join();
    if (out != nullptr) std::fclose(out);
  }
  // The next line of output without its line end; none at the end.
  std::optional<std::string> line() {
    char buffer[8192];
    if (std::fgets(buffer, sizeof buffer, out) == nullptr) return std::nullopt;
    return std::string(buffer, std::strcspn(buffer, "\n"));
  }
  // Reads and drops the rest of the output, so the child never blocks on a full pipe.
  void drain_output() {
    drain = std::thread([this] {
      char buffer[8192];
      while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
      }
    });
  }

  pid_t pid = -1;
  FILE* out = nullptr;
  std::thread drain;
};

// The serve door's `/events` stream, read on a thread of its own; counts `index-ready` events.
class EventStream {
 public:
  EventStream(std::uint16_t port, const std::string& token) : socket_(ioc_) {
    socket_.connect(net::ip::tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    net::write(socket_, net::buffer(request));
    reader_ = std::thread([this] { read(); });
  }
  ~EventStream() {
    boost::system::error_code ignored;
    socket_.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    reader_.join();
  }
  // Waits until `count` `index-ready` events have come; answers the data of the last one seen.
  std::optional<std::string> wait_index_ready(std::size_t count, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return ready_.size() >= count || ended_; })) return std::nullopt;
    if (ready_.size() < count) return std::nullopt;
    return ready_.back();
  }

 private:
  void read() {
    std::string text;
    char buffer[4096];
    for (;;) {
      boost::system::error_code error;
      const std::size_t got = socket_.read_some(net::buffer(buffer), error);
      if (error) break;
      text.append(buffer, got);
      for (auto end = text.find("\n\n"); end != std::string::npos; end = text.find("\n\n")) {
        const std::string block = text.substr(0, end);
        text.erase(0, end + 2);
        const auto at = block.find("event: index-ready\ndata: ");
        if (at == std::string::npos) continue;
        std::lock_guard lock(mutex_);
        ready_.push_back(block.substr(at + 25));
        changed_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  net::io_context ioc_;
  net::ip::tcp::socket socket_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> ready_;
  bool ended_ = false;
};

// A `tavlen --serve` with its home folder in `home`.
struct Serve {
  explicit Serve(const fs::path& home)
      : child({TAVLEN_BINARY, "--serve"}, environment(home)) {
    const std::string prefix = "Tavlen serves on http://127.0.0.1:";
    for (auto line = child.line(); line; line = child.line()) {
      if (!line->starts_with(prefix)) continue;
      const std::string rest = line->substr(prefix.size());
      port = static_cast<std::uint16_t>(std::stoi(rest));
      token = rest.substr(rest.find("?token=") + 7);
      break;
    }
    if (port == 0) throw std::runtime_error("the serve process printed no address line");
    child.drain_output();
    events.emplace(port, token);
    client.emplace(port);
  }

  static std::vector<std::string> environment(const fs::path& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (name == "HOME" || name.starts_with("XDG_") || name == "DISPLAY" || name == "WAYLAND_DISPLAY") continue;
      env.push_back(entry);
    }
    for (const auto& [name, folder] : {std::pair{"HOME", ""}, {"XDG_CONFIG_HOME", ".config"},
                                       {"XDG_DATA_HOME", ".local/share"}, {"XDG_CACHE_HOME", ".cache"},
                                       {"XDG_STATE_HOME", ".local/state"}, {"XDG_DOCUMENTS_DIR", "Documents"}}) {
      env.push_back(std::string(name) + "=" + (home / folder).string());
    }
    return env;
  }

  // Posts `command` with the JSON arguments; throws unless the answer is 200. A connection the
  // door closed while it idled is opened again.
  std::string call(const std::string& command, const std::string& args) {
    if (Clock::now() - last_call > 5s) client.emplace(port);
    last_call = Clock::now();
    auto answer = client->call(client->request("/ipc/" + command, token, "application/json", args));
    if (answer.result_int() != 200) throw std::runtime_error(command + " answered " + answer.body());
    return answer.body();
  }
  std::string search(const std::string& query) {
    std::string args = "{\"query\":";
    json::append_string(args, query);
    return call("search_notes", args + "}");
  }

  Child child;
  std::uint16_t port = 0;
  std::string token;
  std::optional<EventStream> events;
  std::optional<bench::ServeClient> client;
  Clock::time_point last_call = Clock::now();
};

// Samples the resident set of `pid` every 10 ms until stopped; keeps the largest.
class RssSampler {
 public:
  explicit RssSampler(pid_t pid)
      : thread_([this, pid] {
          while (!stop_) {
            largest_ = std::max(largest_.load(), rss_mb(pid));
            std::this_thread::sleep_for(10ms);
          }
        }) {}
  double stop() {
    stop_ = true;
    thread_.join();
    return largest_;
  }

 private:
  std::atomic<bool> stop_ = false;
  std::atomic<double> largest_ = 0;
  std::thread thread_;
};

std::string self_path;
std::string summary;
std::string cold_open_summary;

// The baseline's own run: the queries of `query_file` (one a line) on the index at `db_file`, as a
// bare FTS5 MATCH; prints this process's resident set in MB.
int bare_search(const char* db_file, const char* query_file) {
  auto db = base::Connection::open(db_file);
  if (!db) return 1;
  std::ifstream in(query_file);
  for (std::string query; std::getline(in, query);) {
    const std::string expression = index::search_match_expression(query);
    if (expression.empty()) continue;
    auto statement = db->prepare(
        "SELECT n.id, n.path, n.title, snippet(notes_fts, 1, char(1), char(2), '…', 12) "
        "FROM notes_fts JOIN notes n ON n.rowid = notes_fts.rowid WHERE notes_fts MATCH ?1 "
        "ORDER BY bm25(notes_fts) LIMIT 100");
    if (!statement) return 1;
    statement->bind(1, expression);
    for (auto row = statement->step(); row && *row; row = statement->step()) {
      benchmark::DoNotOptimize(statement->column_text(3));
    }
  }
  std::printf("%.1f\n", rss_mb(getpid()));
  return 0;
}

double bare_search_rss(const fs::path& db_file, const std::vector<std::string>& queries, const fs::path& temp) {
  const fs::path query_file = temp / "queries.txt";
  {
    std::ofstream out(query_file);
    for (std::size_t i = 0; i < queries.size(); i += kBareEvery) out << queries[i] << '\n';
  }
  Child bare({self_path, "--bare-search", db_file.string(), query_file.string()}, {"PATH=/usr/bin:/bin"});
  auto line = bare.line();
  return line ? std::strtod(line->c_str(), nullptr) : 0;
}

// The anchor's own run: every note file below `root` into a bare FTS5 table at `db_file` (with the
// index's prefix option when `prefixed`); prints the seconds it took and this process's peak
// resident set in MB.
int bare_insert(const char* root, const char* db_file, bool prefixed) {
  const double seconds = bench::bare_fts_insert_files(db_file, root, prefixed ? ", prefix = '1 2 3'" : "");
  std::printf("%.3f %.1f\n", seconds, status_of(getpid())["VmHWM"]);
  return 0;
}

struct OpenFigures {
  double seconds = 0;
  double peak_mb = 0;
};

OpenFigures bare_insert_figures(const fs::path& root, const fs::path& db_file, bool prefixed = false) {
  Child bare({self_path, prefixed ? "--bare-prefix-insert" : "--bare-insert", root.string(), db_file.string()},
             {"PATH=/usr/bin:/bin"});
  auto line = bare.line();
  if (!line) throw std::runtime_error("the bare insert printed nothing");
  OpenFigures figures;
  std::istringstream(*line) >> figures.seconds >> figures.peak_mb;
  return figures;
}

// A fresh serve process with the fresh home `home` opens `root` (its index removed first).
OpenFigures serve_cold_open(const fs::path& root, const fs::path& home) {
  fs::remove_all(root / ".context");
  Serve serve(home);
  std::string path_arg;
  json::append_string(path_arg, root.string());
  const auto start = Clock::now();
  serve.call("open_vault", "{\"path\":" + path_arg + "}");
  auto ready = serve.events->wait_index_ready(1, 600s);
  if (!ready || ready->find("\"ok\":true") == std::string::npos) {
    throw std::runtime_error("the cold open never reached a successful index-ready");
  }
  OpenFigures figures;
  figures.seconds = bench::seconds_since(start);
  wait_until_idle(serve.child.pid);
  figures.peak_mb = status_of(serve.child.pid)["VmHWM"];
  return figures;
}

void BM_ColdOpenPeakAndTime(benchmark::State& state) {
  for (auto _ : state) {
    bench::GeneratedChannel channel("tavlen-cold-open");
    OpenFigures program{1e9, 0}, anchor{1e9, 0};
    for (int round = 0; round < kColdOpenRounds; ++round) {
      try {
        const OpenFigures bare = bare_insert_figures(channel.root, channel.temp / "bare.sqlite");
        fs::remove(channel.temp / "bare.sqlite");
        const OpenFigures open = serve_cold_open(channel.root, channel.temp / ("home-" + std::to_string(round)));
        std::fprintf(stderr, "round %d: cold open %.2f s, peak %.1f MB; bare insert %.2f s, peak %.1f MB\n",
                     round + 1, open.seconds, open.peak_mb, bare.seconds, bare.peak_mb);
        program = {std::min(program.seconds, open.seconds), std::max(program.peak_mb, open.peak_mb)};
        anchor = {std::min(anchor.seconds, bare.seconds), std::max(anchor.peak_mb, bare.peak_mb)};
      } catch (const std::exception& error) {
        return state.SkipWithError(error.what());
      }
    }
    OpenFigures prefixed;
    try {
      prefixed = bare_insert_figures(channel.root, channel.temp / "bare.sqlite", true);
    } catch (const std::exception& error) {
      return state.SkipWithError(error.what());
    }
    state.counters["open_s"] = program.seconds;
    state.counters["bare_insert_s"] = anchor.seconds;
    state.counters["peak_MB"] = program.peak_mb;
    state.counters["bare_peak_MB"] = anchor.peak_mb;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "cold open of %zu notes, host peak memory (VmHWM): %.0f MB; bare FTS5 insert of the same "
                  "files %.1f MB; ratio %.1f (goal <= %.0f MB)\n"
                  "cold open of %zu notes to index-ready: %.2f s; bare FTS5 insert of the same files %.2f s; "
                  "ratio %.2f (goal <= %.1f)\n"
                  "  the same bare insert with the index's prefix option: %.2f s (%.2f the bare insert); "
                  "the open is %.2f that\n",
                  channel.notes.size(), program.peak_mb, anchor.peak_mb,
                  program.peak_mb / std::max(anchor.peak_mb, 0.1), kColdOpenPeakGoalMb, channel.notes.size(),
                  program.seconds, anchor.seconds, program.seconds / anchor.seconds, kColdOpenTimeGoalRatio,
                  prefixed.seconds, prefixed.seconds / anchor.seconds, program.seconds / prefixed.seconds);
    cold_open_summary = text;
  }
}
BENCHMARK(BM_ColdOpenPeakAndTime)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ServeResidentMemory(benchmark::State& state) {
  for (auto _ : state) {
    bench::GeneratedChannel channel("tavlen-memory");
    const std::vector<std::string> queries = query_mix(channel.notes);
    Serve serve(channel.temp / "home");
    const double started = rss_mb(serve.child.pid);

    std::string path_arg;
    json::append_string(path_arg, channel.root.string());
    const auto open_start = Clock::now();
    serve.call("open_vault", "{\"path\":" + path_arg + "}");
    auto ready = serve.events->wait_index_ready(1, 600s);
    if (!ready || ready->find("\"ok\":true") == std::string::npos) {
      return state.SkipWithError("the cold open never reached a successful index-ready");
    }
    const double open_seconds = bench::seconds_since(open_start);
    const int quiet_after = wait_until_idle(serve.child.pid);
    const double idle = rss_mb(serve.child.pid);
    std::fprintf(stderr, "idle after the cold open (%.1f s, quiet %d s after index-ready): %s\n", open_seconds,
                 quiet_after, rss_parts(serve.child.pid).c_str());

    for (const auto& query : queries) serve.search(query);
    const double searched = rss_mb(serve.child.pid);
    std::fprintf(stderr, "after %zu searches: %s\n", queries.size(), rss_parts(serve.child.pid).c_str());

    bench::VaultShape shape;
    shape.notes = kOutsideNotes;
    shape.seed = 77;
    auto outside = bench::generate_vault(shape);
    for (auto& note : outside) note.path = "outside/" + note.path;
    outside.back().text += std::string("\n") + kLastMarker + "\n";
    restart_peak(serve.child.pid);
    RssSampler sampler(serve.child.pid);
    const auto write_start = Clock::now();
    bench::write_vault(channel.root, outside);
    bool found = false;
    while (!found && bench::seconds_since(write_start) < 300) {
      found = serve.search(kLastMarker) != "[]";
      if (!found) std::this_thread::sleep_for(20ms);
    }
    const double write_seconds = bench::seconds_since(write_start);
    const double peak = std::max(sampler.stop(), status_of(serve.child.pid)["VmHWM"]);
    if (!found) return state.SkipWithError("the last outside note never became searchable");
    std::fprintf(stderr, "after %zu outside writes (%.1f s to the last one searchable): %s\n", outside.size(),
                 write_seconds, rss_parts(serve.child.pid).c_str());

    const double bare = bare_search_rss(channel.root / ".context" / "index.sqlite", queries, channel.temp);
    state.counters["start_MB"] = started;
    state.counters["idle_MB"] = idle;
    state.counters["searched_MB"] = searched;
    state.counters["bare_search_MB"] = bare;
    state.counters["write_peak_MB"] = peak;
    char text[512];
    std::snprintf(text, sizeof text,
                  "resident memory of tavlen --serve, %zu notes: idle after the cold open %.0f MB (goal <= %.0f); "
                  "after %zu searches %.0f MB (a bare process running them %.0f MB, ratio %.1f); "
                  "peak during %zu outside writes %.0f MB (goal <= %.0f)\n",
                  channel.notes.size(), idle, kIdleGoalMb, queries.size(), searched, bare,
                  searched / std::max(bare, 1.0), outside.size(), peak, kPeakGoalMb);
    summary = text;
  }
}
BENCHMARK(BM_ServeResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  self_path = fs::read_symlink("/proc/self/exe", ec).string();
  if (argc == 4 && std::strcmp(argv[1], "--bare-search") == 0) return bare_search(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--bare-insert") == 0) return bare_insert(argv[2], argv[3], false);
  if (argc == 4 && std::strcmp(argv[1], "--bare-prefix-insert") == 0) return bare_insert(argv[2], argv[3], true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fputs(cold_open_summary.c_str(), stdout);
  std::fputs(summary.c_str(), stdout);
  return 0;
}
