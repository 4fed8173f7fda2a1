// The serve door's recent events, kept so that a page whose event stream was not up yet, or was
// reconnecting, is handed what it missed when the stream opens.
//
// Each event takes the run's next number; its id is "<run>.<number>", where <run> is a text drawn
// for the ring, so an id of another run never matches. The ring keeps the latest events within a
// count and a size. A stream opens from an id (its last one seen, or the position the page learned
// at load) and first gets every kept event after it; an id of another run, one not given yet, one
// that is not an id at all, or one older than the oldest kept gets a single `events-missed` event
// (payload null) instead: the page reads again what it shows. A stream opened without an id gets
// only the events that come after.
//
// Thread-safe: one mutex, held while an event is numbered, kept and handed to the sinks and while a
// stream's sink is added with its replay, so each sink sees the events in number order, none
// twice and none left out between its replay and the live ones. Sinks must not block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tavlen::shell {

inline constexpr std::string_view kEventsMissed = "events-missed";

class EventRing {
 public:
  // Gets each event in its server-sent form (sse_event.h), id line included.
  using Sink = std::function<void(const std::string& text)>;

  EventRing(std::string run, std::size_t max_events, std::size_t max_bytes);

  // Numbers and keeps one event and hands it to every sink.
  void append(std::string_view name, std::string_view payload_json);

  // The id of the latest event; "<run>.0" before the first.
  std::string position() const;

  // Adds a sink, handing it first what `since` asks for (see above). Answers its id for close;
  // ids are unique in the process. A sink is never called once close has returned.
  std::uint64_t open(std::optional<std::string_view> since, Sink sink);
  void close(std::uint64_t sink);
  // Closes every sink, for the end of the streams' executor: an event emitted later reaches none.
  void close_all();

 private:
  struct Kept {
    std::uint64_t number;
    std::string text;
  };

  std::string id_of(std::uint64_t number) const;
  // The number `id` names in this run, when it is one already given.
  std::optional<std::uint64_t> number_of(std::string_view id) const;

  const std::string run_;
  const std::size_t max_events_;
  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  std::uint64_t latest_ = 0;   // guarded by mutex_
  std::deque<Kept> kept_;      // guarded by mutex_; oldest first
  std::size_t kept_bytes_ = 0;  // guarded by mutex_
  std::map<std::uint64_t, Sink> sinks_;  // guarded by mutex_
};

}  // namespace tavlen::shell
