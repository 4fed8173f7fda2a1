// The one-message channel between a sign-in listener thread and the command that waits for its
// outcome. One sender, one receiver; a message sent before anyone waits is kept, a message sent
// after the receiver is gone is discarded. Both ends are thread-safe and move-only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tavlen::accounts {

// The listener's outcome: the authorization code, or an error text.
struct SignInResult {
  bool ok;
  std::string text;
  static SignInResult code(std::string c) { return {true, std::move(c)}; }
  static SignInResult failure(std::string e) { return {false, std::move(e)}; }
};

namespace detail {
struct SignInShared {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<SignInResult> message;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

class SignInSender {
 public:
  explicit SignInSender(std::shared_ptr<detail::SignInShared> shared) : shared_(std::move(shared)) {}
  SignInSender(SignInSender&&) noexcept = default;
  // Drops the end held before, as destroying it would.
  SignInSender& operator=(SignInSender&& other) noexcept;
  ~SignInSender() { drop(); }

  // Sends the one message; discarded when the receiver is gone (answers false then).
  bool send(SignInResult result);
  // Whether the receiving end is gone, so that nothing sent would be heard.
  bool receiver_gone() const;
  void drop();

 private:
  std::shared_ptr<detail::SignInShared> shared_;
};

class SignInReceiver {
 public:
  explicit SignInReceiver(std::shared_ptr<detail::SignInShared> shared) : shared_(std::move(shared)) {}
  SignInReceiver(SignInReceiver&&) noexcept = default;
  // Drops the end held before, as destroying it would: its sender learns that it is gone.
  SignInReceiver& operator=(SignInReceiver&& other) noexcept;
  ~SignInReceiver() { drop(); }

  enum class Outcome : std::uint8_t { received, timed_out, interrupted };
  struct Wait {
    Outcome outcome;
    std::optional<SignInResult> result;
  };
  // Blocks until a message is there (taken even when the sender is gone), the sender is gone
  // with nothing sent, or `timeout` passes.
  Wait wait_for(std::chrono::milliseconds timeout);

 private:
  void drop();

  std::shared_ptr<detail::SignInShared> shared_;
};

// A new channel's two ends.
std::pair<SignInSender, SignInReceiver> make_sign_in_channel();

}  // namespace tavlen::accounts
