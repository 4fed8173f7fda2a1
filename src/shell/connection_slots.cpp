/*
 * Keeps each unproven connection in the list of its state and, by id, a map entry that points at
 * its place there; both change together under the lock. Joining a list means going to its end, so
 * the front is the one longest in that state and the first to be pushed out. Proving a connection
 * drops its close function and leaves only its id.
 */
#include "shell/connection_slots.h"

#include <utility>

namespace tavlen::shell {

ConnectionSlots::List& ConnectionSlots::list_of(State state) {
  switch (state) {
    case State::idle:
      return idle_;
    case State::reading:
      return reading_;
    case State::busy:
      break;
  }
  return busy_;
}

// Needs a list that is not empty and the lock held; the id is used before the pop destroys the
// entry.
ConnectionSlots::Close ConnectionSlots::take_front(List& list) {
  Close close = std::move(list.front().close);
  unproven_.erase(list.front().id);
  list.pop_front();
  return close;
}

std::uint64_t ConnectionSlots::add(Close close, bool reading) {
  Close pushed_out;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (unproven_count() >= max_unproven_) {
      if (!idle_.empty()) {
        pushed_out = take_front(idle_);
      } else if (!reading_.empty()) {
        pushed_out = take_front(reading_);
      } else {
        // Every unproven connection is busy. Ids start at 1, so 0 cannot be mistaken for one.
        return 0;
      }
    }
    id = next_id_++;
    const State state = reading ? State::reading : State::idle;
    List& list = list_of(state);
    list.push_back(Entry{id, std::move(close)});
    unproven_.emplace(id, Place{state, std::prev(list.end())});
  }
  // Called outside the lock, so a close function that comes back into the slots does not deadlock.
  if (pushed_out) pushed_out();
  return id;
}

bool ConnectionSlots::move(std::uint64_t id, State to) {
  const auto found = unproven_.find(id);
  if (found == unproven_.end()) return false;
  List& to_list = list_of(to);
  // Splicing keeps the iterator in the map valid. Marking the state it already has still moves the
  // connection to the end, which restarts its age.
  to_list.splice(to_list.end(), list_of(found->second.state), found->second.at);
  found->second.state = to;
  return true;
}

bool ConnectionSlots::mark_idle(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  return move(id, State::idle);
}

bool ConnectionSlots::mark_reading(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  return move(id, State::reading);
}

bool ConnectionSlots::mark_busy(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  return move(id, State::busy);
}

bool ConnectionSlots::prove(std::uint64_t id) {
  Close dropped;  // destroyed after the lock is let go
  std::lock_guard lock(mutex_);
  // Proving twice succeeds even when the proven set is full.
  if (proven_.contains(id)) return true;
  const auto found = unproven_.find(id);
  if (found == unproven_.end() || proven_.size() >= max_proven_) return false;
  dropped = std::move(found->second.at->close);
  list_of(found->second.state).erase(found->second.at);
  unproven_.erase(found);
  proven_.insert(id);
  return true;
}

void ConnectionSlots::remove(std::uint64_t id) {
  Close dropped;  // destroyed after the lock is let go
  std::lock_guard lock(mutex_);
  if (proven_.erase(id) > 0) return;
  const auto found = unproven_.find(id);
  if (found == unproven_.end()) return;
  dropped = std::move(found->second.at->close);
  list_of(found->second.state).erase(found->second.at);
  unproven_.erase(found);
}

bool ConnectionSlots::close_oldest() {
  Close close;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      close = take_front(idle_);
    } else if (!reading_.empty()) {
      close = take_front(reading_);
    } else {
      return false;
    }
  }
  close();
  return true;
}

}  // namespace tavlen::shell
