/*
 * Passes path lists through one mutex-guarded deque that both sides share. Copies of a sender
 * share one PathQueueSenders, whose destructor closes the queue, so closing follows from lifetime
 * and needs no call.
 */
#include "vaults/path_queue.h"

namespace tavlen::vaults {

namespace detail {
struct PathQueueSenders {
  explicit PathQueueSenders(std::shared_ptr<PathQueueState> state) : state(std::move(state)) {}
  ~PathQueueSenders() {
    {
      std::lock_guard lock(state->mutex);
      // Set under the mutex so a receiver between its check and its sleep can't miss the wake-up.
      state->closed = true;
    }
    state->ready.notify_all();
  }
  std::shared_ptr<PathQueueState> state;
};
}  // namespace detail

void PathSender::send(PathMessage message) const {
  // A default-made or moved-from sender has no queue and must not send.
  detail::PathQueueState& state = *senders_->state;
  {
    std::lock_guard lock(state.mutex);
    state.messages.push_back(std::move(message));
  }
  state.ready.notify_one();
}

ReceiveResult PathReceiver::receive_until(std::chrono::steady_clock::time_point deadline,
                                          PathMessage& out) {
  std::unique_lock lock(state_->mutex);
  state_->ready.wait_until(lock, deadline,
                           [&] { return !state_->messages.empty() || state_->closed; });
  // Tested before closed, so two queued messages are still received before the answer becomes
  // closed.
  if (!state_->messages.empty()) {
    out = std::move(state_->messages.front());
    state_->messages.pop_front();
    return ReceiveResult::message;
  }
  return state_->closed ? ReceiveResult::closed : ReceiveResult::timed_out;
}

std::pair<PathSender, PathReceiver> make_path_queue() {
  auto state = std::make_shared<detail::PathQueueState>();
  PathSender sender;
  sender.senders_ = std::make_shared<detail::PathQueueSenders>(state);
  PathReceiver receiver;
  receiver.state_ = std::move(state);
  return {std::move(sender), std::move(receiver)};
}

}  // namespace tavlen::vaults
