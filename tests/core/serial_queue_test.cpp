// The runtime's serial queues: order of posting, one task at a time, a failing task, and a blocked
// queue that holds up neither another queue nor the worker pool; tasks waiting for their time hold
// no worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/runtime.h"

namespace tavlen::core {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, RunsTasksOneAtATimeInTheOrderPosted) {
  SerialQueue queue = Runtime::shared().serial_queue();
  constexpr int kPosters = 4;
  constexpr int kEach = 500;
  // Shared with the tasks, so a failed wait below leaves the ones still queued a live state.
  struct Shared {
    std::mutex seen_lock;
    std::vector<std::vector<int>> seen = std::vector<std::vector<int>>(kPosters);
    std::atomic<int> running = 0;
    std::atomic<int> overlapped = 0;
    std::atomic<int> left = kPosters * kEach;
    std::promise<void> all_done;
  };
  auto shared = std::make_shared<Shared>();
  std::future<void> done = shared->all_done.get_future();
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&queue, shared, p] {
      for (int i = 0; i < kEach; ++i) {
        queue.post([shared, p, i] {
          if (shared->running.fetch_add(1) != 0) shared->overlapped.fetch_add(1);
          if (i % 50 == 0) std::this_thread::sleep_for(100us);
          {
            std::lock_guard hold(shared->seen_lock);
            shared->seen[p].push_back(i);
          }
          shared->running.fetch_sub(1);
          if (shared->left.fetch_sub(1) == 1) shared->all_done.set_value();
        });
        // A failing task in the middle changes nothing for the ones after it.
        if (i == kEach / 2) queue.post([] { throw std::runtime_error("a failing task"); });
      }
    });
  }
  for (auto& poster : posters) poster.join();
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(shared->overlapped.load(), 0);
  for (int p = 0; p < kPosters; ++p) {
    ASSERT_EQ(shared->seen[p].size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(shared->seen[p][i], i) << "poster " << p;
  }
}

TEST(SerialQueue, ABlockedQueueHoldsOneWorkerOnly) {
  // A queue stuck in its first task with more tasks behind it than there are workers: another
  // queue and the pool's own tasks still run, and the tasks behind wait for the stuck one.
  Runtime& runtime = Runtime::shared();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  SerialQueue stuck = runtime.serial_queue();
  stuck.post([released] { released.wait(); });
  // Shared with the tasks, which may still run after a failed check ends the test.
  auto behind = std::make_shared<std::atomic<int>>(0);
  const int kBehind = static_cast<int>(3 * runtime.worker_count());
  for (int i = 0; i < kBehind; ++i) stuck.post([behind] { behind->fetch_add(1); });

  auto other_ran = std::make_shared<std::promise<void>>(), spawned_ran = std::make_shared<std::promise<void>>();
  runtime.serial_queue().post([other_ran] { other_ran->set_value(); });
  runtime.spawn([spawned_ran] { spawned_ran->set_value(); });
  EXPECT_EQ(other_ran->get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(spawned_ran->get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(behind->load(), 0);

  release.set_value();
  for (int i = 0; i < 1000 && behind->load() < kBehind; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(behind->load(), kBehind);
}

TEST(SpawnAfter, TasksWaitingForTheirTimeHoldNoWorker) {
  // More waiting tasks than workers: a queue's task and a spawned one run before any of them, and
  // each runs once its time has passed, never before.
  Runtime& runtime = Runtime::shared();
  const int kWaiting = static_cast<int>(3 * runtime.worker_count());
  constexpr auto kDelay = 3s;
  const auto posted = std::chrono::steady_clock::now();
  // Shared with the waiting tasks, which still run after a failed wait below ends the test.
  struct Shared {
    std::atomic<int> ran = 0, early = 0;
    std::promise<void> all_ran;
  };
  auto shared = std::make_shared<Shared>();
  std::future<void> done = shared->all_ran.get_future();
  for (int i = 0; i < kWaiting; ++i) {
    runtime.spawn_after(kDelay, [shared, posted, kWaiting, kDelay] {
      if (std::chrono::steady_clock::now() - posted < kDelay) shared->early.fetch_add(1);
      if (shared->ran.fetch_add(1) + 1 == kWaiting) shared->all_ran.set_value();
    });
  }
  std::promise<int> queued_ran, spawned_ran;
  runtime.serial_queue().post([&] { queued_ran.set_value(shared->ran.load()); });
  runtime.spawn([&] { spawned_ran.set_value(shared->ran.load()); });
  EXPECT_EQ(queued_ran.get_future().get(), 0);
  EXPECT_EQ(spawned_ran.get_future().get(), 0);
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(shared->early.load(), 0);
}

}  // namespace
}  // namespace tavlen::core
