/*
 * Hands one result from a sender to a receiver through a block both own, where each end clears its
 * alive flag under the mutex when dropped so that the other can tell.
 */
#include "accounts/sign_in_channel.h"

namespace tavlen::accounts {

SignInSender& SignInSender::operator=(SignInSender&& other) noexcept {
  if (this != &other) {
    drop();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

bool SignInSender::send(SignInResult result) {
  if (!shared_) return false;
  std::lock_guard lock(shared_->mutex);
  // A second message is refused too while the first is still waiting to be taken.
  if (!shared_->receiver_alive || shared_->message) return false;
  shared_->message = std::move(result);
  shared_->changed.notify_all();
  return true;
}

bool SignInSender::receiver_gone() const {
  if (!shared_) return true;
  std::lock_guard lock(shared_->mutex);
  return !shared_->receiver_alive;
}

void SignInSender::drop() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->sender_alive = false;
    // Wakes a waiting receiver at once, which would otherwise sleep on until its timeout.
    shared_->changed.notify_all();
  }
  // Must follow the unlock: this may free the last reference, and the mutex with it.
  shared_.reset();
}

SignInReceiver& SignInReceiver::operator=(SignInReceiver&& other) noexcept {
  if (this != &other) {
    drop();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

// Nobody is notified, since the sender never waits; it asks receiver_gone instead.
void SignInReceiver::drop() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->receiver_alive = false;
  }
  shared_.reset();
}

SignInReceiver::Wait SignInReceiver::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mutex);
  const bool settled = shared_->changed.wait_for(lock, timeout, [&] { return shared_->message || !shared_->sender_alive; });
  // Checked before the sender's flag, because a sender often sends and is destroyed before the
  // receiver wakes.
  if (shared_->message) return {Outcome::received, std::exchange(shared_->message, std::nullopt)};
  return {settled ? Outcome::interrupted : Outcome::timed_out, std::nullopt};
}

std::pair<SignInSender, SignInReceiver> make_sign_in_channel() {
  auto shared = std::make_shared<detail::SignInShared>();
  return {SignInSender(shared), SignInReceiver(shared)};
}

}  // namespace tavlen::accounts
