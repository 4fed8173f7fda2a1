#include "shell/connection_slots.h"

#include <utility>
#include <vector>

namespace tavlen::shell {

std::uint64_t ConnectionSlots::add(Close close) {
  std::vector<Close> pushed_out;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    unproven_.push_back(Entry{id, std::move(close)});
    unproven_by_id_.emplace(id, std::prev(unproven_.end()));
    while (unproven_.size() > max_unproven_) {
      pushed_out.push_back(std::move(unproven_.front().close));
      unproven_by_id_.erase(unproven_.front().id);
      unproven_.pop_front();
    }
  }
  for (auto& push : pushed_out) push();
  return id;
}

bool ConnectionSlots::prove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (proven_.contains(id)) return true;
  const auto found = unproven_by_id_.find(id);
  if (found == unproven_by_id_.end() || proven_.size() >= max_proven_) return false;
  unproven_.erase(found->second);
  unproven_by_id_.erase(found);
  proven_.insert(id);
  return true;
}

void ConnectionSlots::remove(std::uint64_t id) {
  Close dropped;  // destroyed after the lock is let go
  std::lock_guard lock(mutex_);
  if (proven_.erase(id) > 0) return;
  const auto found = unproven_by_id_.find(id);
  if (found == unproven_by_id_.end()) return;
  dropped = std::move(found->second->close);
  unproven_.erase(found->second);
  unproven_by_id_.erase(found);
}

bool ConnectionSlots::close_oldest() {
  Close close;
  {
    std::lock_guard lock(mutex_);
    if (unproven_.empty()) return false;
    close = std::move(unproven_.front().close);
    unproven_by_id_.erase(unproven_.front().id);
    unproven_.pop_front();
  }
  close();
  return true;
}

}  // namespace tavlen::shell
