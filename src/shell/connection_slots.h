// The serve door's connection slots. A connection that has not yet shown the run's token is
// unproven: at most `max_unproven` of them are held, and each new one beyond that closes the
// oldest unproven one, so that a local process without the token can never fill the door and keep
// the page out. A connection that has shown the token is proven and counts against `max_proven`.
//
// Thread-safe: one lock of its own; the close functions are called after it is let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace tavlen::shell {

class ConnectionSlots {
 public:
  // Closes one connection; called from whichever thread pushed it out, so it should only post
  // the close to the connection's own executor.
  using Close = std::function<void()>;

  ConnectionSlots(std::size_t max_unproven, std::size_t max_proven)
      : max_unproven_(max_unproven), max_proven_(max_proven) {}
  ConnectionSlots(const ConnectionSlots&) = delete;
  ConnectionSlots& operator=(const ConnectionSlots&) = delete;

  // Registers a new unproven connection, closed through `close` should it be pushed out, and
  // closes the oldest unproven ones beyond the cap. Answers the connection's id.
  std::uint64_t add(Close close);
  // Makes `id` proven. False when it was pushed out already or the proven ones are full.
  bool prove(std::uint64_t id);
  // Forgets `id`: the connection has ended.
  void remove(std::uint64_t id);
  // Closes the oldest unproven connection, to free its file handle; false when there is none.
  bool close_oldest();

 private:
  struct Entry {
    std::uint64_t id;
    Close close;
  };

  const std::size_t max_unproven_;
  const std::size_t max_proven_;
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::list<Entry> unproven_;  // oldest first
  std::unordered_map<std::uint64_t, std::list<Entry>::iterator> unproven_by_id_;
  std::unordered_set<std::uint64_t> proven_;
};

}  // namespace tavlen::shell
