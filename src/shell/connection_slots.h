// The serve door's connection slots. A connection that has not yet shown the run's token is
// unproven, and at most `max_unproven` of them are held, so that a local process without the token
// can never fill the door and keep the page out. An unproven connection is in one of three states:
//
// - idle: it has sent nothing yet (or nothing since its last answer);
// - reading: bytes of a request header have come, the header is not complete;
// - busy: a whole request arrived and is being answered; such a connection is never pushed out.
//
// A new connection beyond the cap pushes out the connection idle the longest; with none idle, the
// one that has been reading its header the longest (a client here sends a header at once, so that
// is the slowest sender); with neither, the new connection is not admitted. Either way the owner
// answers "busy" rather than hanging up. A connection that has shown the token is proven and
// counts against `max_proven`.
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

  // Registers a new unproven connection, reading when bytes from it are already waiting, idle
  // otherwise; it is closed through `close` should it be pushed out. Pushes one other out when
  // the cap is reached. Answers the connection's id, or 0 when no room could be made for it.
  std::uint64_t add(Close close, bool reading);
  // The state changes of an unproven connection. False when it was pushed out already.
  bool mark_idle(std::uint64_t id);
  bool mark_reading(std::uint64_t id);
  bool mark_busy(std::uint64_t id);
  // Makes `id` proven. False when it was pushed out already or the proven ones are full.
  bool prove(std::uint64_t id);
  // Forgets `id`: the connection has ended.
  void remove(std::uint64_t id);
  // Closes the unproven connection idle the longest, else the one reading the longest, to free
  // its file handle; false when there is none.
  bool close_oldest();

 private:
  enum class State { idle, reading, busy };
  struct Entry {
    std::uint64_t id;
    Close close;
  };
  using List = std::list<Entry>;  // the one longest in its state first
  struct Place {
    State state;
    List::iterator at;
  };

  List& list_of(State state);
  bool move(std::uint64_t id, State to);
  // Takes the front entry of `list` out of the slots; answers its close.
  Close take_front(List& list);
  std::size_t unproven_count() const { return idle_.size() + reading_.size() + busy_.size(); }

  const std::size_t max_unproven_;
  const std::size_t max_proven_;
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  List idle_, reading_, busy_;
  std::unordered_map<std::uint64_t, Place> unproven_;
  std::unordered_set<std::uint64_t> proven_;
};

}  // namespace tavlen::shell
