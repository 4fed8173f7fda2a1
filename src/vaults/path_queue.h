// The path queue from a channel's file-system watcher to its batching thread: unbounded, any
// number of senders, one receiver with a receive that waits until a deadline. Each message is the
// list of absolute paths of one notification. The queue closes when the last sender is gone;
// messages sent before that are still received. Thread-safe; its one mutex is never held while a
// caller's code runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tavlen::vaults {

using PathMessage = std::vector<std::filesystem::path>;

namespace detail {
struct PathQueueState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<PathMessage> messages;
  bool closed = false;
};
struct PathQueueSenders;  // the sending side; closes the queue when the last copy goes
}  // namespace detail

class PathSender {
 public:
  void send(PathMessage message) const;

 private:
  friend std::pair<PathSender, class PathReceiver> make_path_queue();
  std::shared_ptr<detail::PathQueueSenders> senders_;
};

enum class ReceiveResult { message, timed_out, closed };

class PathReceiver {
 public:
  // Waits until a message is there (moved into `out`), the deadline passes, or the queue is
  // closed and empty.
  ReceiveResult receive_until(std::chrono::steady_clock::time_point deadline, PathMessage& out);

 private:
  friend std::pair<PathSender, PathReceiver> make_path_queue();
  std::shared_ptr<detail::PathQueueState> state_;
};

std::pair<PathSender, PathReceiver> make_path_queue();

}  // namespace tavlen::vaults
