#include "pictures/tile_transfers.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/runtime.h"

namespace tavlen::pictures {
namespace {

constexpr std::size_t kLargestTile = 2'097'152;
constexpr long kRequestLimitMs = 15'000;
// The whole of one fetch, from its submission: the wait for a permit and its request.
constexpr std::chrono::milliseconds kFetchLimit{30'000};
constexpr std::size_t kPermits = 2;
// The longest the thread sleeps with nothing to do; libcurl wakes it sooner for its own timers.
constexpr int kIdlePollMs = 60'000;

using Settle = std::move_only_function<void(std::expected<TileAnswer, std::string>)>;
using Clock = std::chrono::steady_clock;

// A fetch in the queue with the instant its time runs out.
struct Waiting {
  TileFetch fetch;
  Clock::time_point deadline;
};

// One request on its way, owned by the transfer thread from its start to its end.
struct Running {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  TileAnswer answer;
  bool head_done = false;
  bool too_large = false;
  Settle settle;

  Running() = default;
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

bool visible_ascii(std::string_view value) {
  for (char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& running = *static_cast<Running*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    running.head_done = true;
    return size * count;
  }
  if (line.starts_with("HTTP/")) {  // a new answer's status line: only the last answer counts
    running.answer.headers.clear();
    running.head_done = false;
    return size * count;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string name(line.substr(0, colon));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (!visible_ascii(value)) return size * count;
  if (name == "content-length") {
    std::uint64_t length = 0;
    for (char c : value) length = c >= '0' && c <= '9' && length < kLargestTile * 10 ? length * 10 + (c - '0') : length;
    if (length > kLargestTile) {
      running.too_large = true;
      return 0;  // ends the transfer before the body is read
    }
  }
  running.answer.headers.emplace_back(std::move(name), std::string(value));
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& running = *static_cast<Running*>(user);
  const std::size_t n = size * count;
  if (running.answer.body.size() + n > kLargestTile) {
    running.too_large = true;
    return 0;
  }
  running.answer.body.append(data, n);
  return n;
}

// A GET of the request's address with its headers, `limit_ms` covering connecting and the whole
// answer, no redirect followed and HTTPS only.
void set_up_request(Running& running, const TileRequest& request, long limit_ms) {
  CURL* curl = running.easy;
  for (const auto& [name, value] : request.headers)
    running.headers = curl_slist_append(running.headers, (name + ": " + value).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, running.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limit_ms);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &running);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &running);
  curl_easy_setopt(curl, CURLOPT_PRIVATE, &running);
  // The options copy the strings they are given, so the request need not outlive this call.
  if (request.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file->c_str());
}

std::expected<TileAnswer, std::string> outcome_of(Running& running, CURLcode done) {
  long status = 0;
  curl_easy_getinfo(running.easy, CURLINFO_RESPONSE_CODE, &status);
  if (running.too_large) return std::unexpected(std::string("the tile was too large"));
  if (done != CURLE_OK) {
    if (running.head_done) return std::unexpected(std::string("the tile could not be read"));
    if (done == CURLE_OPERATION_TIMEDOUT) return std::unexpected(std::string("the request timed out"));
    if (done == CURLE_COULDNT_CONNECT || done == CURLE_COULDNT_RESOLVE_HOST)
      return std::unexpected(std::string("could not connect"));
    return std::unexpected(std::string("the request failed"));
  }
  running.answer.status = static_cast<std::uint16_t>(status);
  auto type = find_header(running.answer.headers, "Content-Type");
  if (auto png = check_png_response(running.answer.status, type, running.answer.body); !png)
    return std::unexpected(std::move(png.error()));
  return std::move(running.answer);
}

class CurlTileTransfers final : public TileTransfers {
 public:
  explicit CurlTileTransfers(CURLM* multi) : multi_(multi) {}

  void submit(TileFetch fetch) override {
    {
      std::lock_guard hold(queue_lock_);
      waiting_.push_back(Waiting{std::move(fetch), Clock::now() + kFetchLimit});
    }
    curl_multi_wakeup(multi_);
  }

  [[noreturn]] void run() {
    for (;;) {
      while (auto fetch = take_turn()) admit(std::move(*fetch));
      int still_running = 0;
      curl_multi_perform(multi_, &still_running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left))
        if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
      curl_multi_poll(multi_, nullptr, 0, expire_overdue(), nullptr);
    }
  }

 private:
  // The first waiting fetch with a permit taken for it, while one is free.
  std::optional<Waiting> take_turn() {
    std::lock_guard hold(queue_lock_);
    if (free_permits_ == 0 || waiting_.empty()) return std::nullopt;
    --free_permits_;
    Waiting fetch = std::move(waiting_.front());
    waiting_.pop_front();
    return fetch;
  }

  // Expires the waiting fetches whose time is up (the queue's front is the oldest) and answers how
  // long the thread may sleep before the next one's time is up.
  int expire_overdue() {
    std::vector<TileFetch> overdue;
    int sleep_ms = kIdlePollMs;
    {
      std::lock_guard hold(queue_lock_);
      const Clock::time_point now = Clock::now();
      while (!waiting_.empty() && waiting_.front().deadline <= now) {
        overdue.push_back(std::move(waiting_.front().fetch));
        waiting_.pop_front();
      }
      if (!waiting_.empty()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting_.front().deadline - now).count();
        sleep_ms = static_cast<int>(std::clamp<std::int64_t>(left, 1, kIdlePollMs));
      }
    }
    for (TileFetch& fetch : overdue) expire_on_pool(std::move(fetch));
    return sleep_ms;
  }

  static void expire_on_pool(TileFetch fetch) {
    if (!fetch.expire) return;
    core::Runtime::shared().spawn_blocking([expire = std::move(fetch.expire)]() mutable { expire(); });
  }

  void give_back() {
    {
      std::lock_guard hold(queue_lock_);
      ++free_permits_;
    }
    curl_multi_wakeup(multi_);
  }

  // The outcome goes to the blocking pool (its cache writes may evict); the permit comes back
  // once the settling has returned, however it returned.
  void settle_on_pool(Settle settle, std::expected<TileAnswer, std::string> outcome) {
    core::Runtime::shared().spawn_blocking(
        [this, settle = std::move(settle), outcome = std::move(outcome)]() mutable {
          struct GiveBack {
            CurlTileTransfers& transfers;
            ~GiveBack() { transfers.give_back(); }
          } give_back{*this};
          settle(std::move(outcome));
        });
  }

  void admit(Waiting waiting) {
    const auto left = std::chrono::floor<std::chrono::milliseconds>(waiting.deadline - Clock::now()).count();
    if (left <= 0) {
      {
        std::lock_guard hold(queue_lock_);
        ++free_permits_;
      }
      return expire_on_pool(std::move(waiting.fetch));
    }
    TileFetch& fetch = waiting.fetch;
    std::optional<TileRequest> request;
    try {
      request = fetch.admit();
    } catch (...) {
      // The fetch's own answerer reports a fetch that ended without an answer.
    }
    if (!request) {
      std::lock_guard hold(queue_lock_);
      ++free_permits_;
      return;
    }
    auto running = std::make_unique<Running>();
    running->settle = std::move(fetch.settle);
    running->easy = curl_easy_init();
    if (running->easy == nullptr) {
      settle_on_pool(std::move(running->settle), std::unexpected(std::string("the request failed")));
      return;
    }
    set_up_request(*running, *request, static_cast<long>(std::min<std::int64_t>(kRequestLimitMs, left)));
    if (curl_multi_add_handle(multi_, running->easy) != CURLM_OK) {
      settle_on_pool(std::move(running->settle), std::unexpected(std::string("the request failed")));
      return;
    }
    running.release();  // owned by the multi handle's list until `finish`
  }

  void finish(CURL* easy, CURLcode done) {
    char* owner = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
    std::unique_ptr<Running> running(reinterpret_cast<Running*>(owner));
    curl_multi_remove_handle(multi_, easy);
    auto outcome = outcome_of(*running, done);
    settle_on_pool(std::move(running->settle), std::move(outcome));
  }

  CURLM* const multi_;
  std::mutex queue_lock_;
  std::deque<Waiting> waiting_;        // guarded by queue_lock_
  std::size_t free_permits_ = kPermits;  // guarded by queue_lock_
};

}  // namespace

std::expected<TileTransfers*, std::string> start_tile_transfers() {
  static std::mutex start_lock;
  static CurlTileTransfers* started = nullptr;  // guarded by start_lock; never destroyed
  std::lock_guard hold(start_lock);
  if (started != nullptr) return started;
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return std::unexpected(std::string("no transfer handle"));
  auto* transfers = new CurlTileTransfers(multi);
  try {
    std::thread([transfers] { transfers->run(); }).detach();
  } catch (const std::system_error& error) {
    delete transfers;
    curl_multi_cleanup(multi);
    return std::unexpected(std::string(error.what()));
  }
  started = transfers;
  return started;
}

}  // namespace tavlen::pictures
