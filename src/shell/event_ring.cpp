#include "shell/event_ring.h"

#include <atomic>
#include <charconv>

#include "shell/sse_event.h"

namespace tavlen::shell {

namespace {
std::atomic<std::uint64_t> next_sink{1};
}  // namespace

EventRing::EventRing(std::string run, std::size_t max_events, std::size_t max_bytes)
    : run_(std::move(run)), max_events_(max_events), max_bytes_(max_bytes) {}

std::string EventRing::id_of(std::uint64_t number) const { return run_ + "." + std::to_string(number); }

std::optional<std::uint64_t> EventRing::number_of(std::string_view id) const {
  if (id.size() <= run_.size() + 1 || !id.starts_with(run_) || id[run_.size()] != '.') return std::nullopt;
  const std::string_view digits = id.substr(run_.size() + 1);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || number > latest_) return std::nullopt;
  return number;
}

void EventRing::append(std::string_view name, std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  const std::uint64_t number = ++latest_;
  std::string text = format_sse_event(id_of(number), name, payload_json);
  for (const auto& [id, sink] : sinks_) sink(text);
  kept_bytes_ += text.size();
  kept_.push_back(Kept{number, std::move(text)});
  // An event larger than the whole ring is not kept either: a page that missed it reads anew.
  while (!kept_.empty() && (kept_.size() > max_events_ || kept_bytes_ > max_bytes_)) {
    kept_bytes_ -= kept_.front().text.size();
    kept_.pop_front();
  }
}

std::string EventRing::position() const {
  std::lock_guard lock(mutex_);
  return id_of(latest_);
}

std::uint64_t EventRing::open(std::optional<std::string_view> since, Sink sink) {
  const std::uint64_t id = next_sink.fetch_add(1);
  std::lock_guard lock(mutex_);
  if (since) {
    const std::optional<std::uint64_t> seen = number_of(*since);
    // The oldest number still kept; with none kept, the next one to come.
    const std::uint64_t oldest = kept_.empty() ? latest_ + 1 : kept_.front().number;
    if (!seen || *seen + 1 < oldest) {
      sink(format_sse_event(id_of(latest_), kEventsMissed, "null"));
    } else {
      for (const Kept& event : kept_) {
        if (event.number > *seen) sink(event.text);
      }
    }
  }
  sinks_.emplace(id, std::move(sink));
  return id;
}

void EventRing::close(std::uint64_t sink) {
  std::lock_guard lock(mutex_);
  sinks_.erase(sink);
}

void EventRing::close_all() {
  std::lock_guard lock(mutex_);
  sinks_.clear();
}

}  // namespace tavlen::shell
