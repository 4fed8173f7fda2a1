// Where the file commands run: those that walk or copy folders, wait for another channel's lock,
// or touch files behind a quick-looking answer answer from the blocking pool, so they neither
// hold the thread that delivers calls (the window's main loop) nor need a free runtime worker.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/commands.h"
#include "core/dispatcher.h"
#include "core/runtime.h"
#include "index/index_db.h"
#include "json/reader.h"
#include "support/index_services.h"
#include "support/registered_channel.h"
#include "support/scratch_folder.h"
#include "vaults/vault_state.h"

namespace tavlen::notes {
namespace {
namespace fs = std::filesystem;

// Holds every worker of the runtime until it goes out of scope.
class HeldWorkers {
 public:
  // Returns only once each worker is parked in one of these jobs. A parked job keeps its worker,
  // so holding_ can reach worker_count() only when no worker is left over.
  HeldWorkers() {
    core::Runtime& runtime = core::Runtime::shared();
    for (std::size_t i = 0; i < runtime.worker_count(); ++i) {
      runtime.spawn([this] {
        std::unique_lock lock(mutex_);
        ++holding_;
        changed_.notify_all();
        // Waiting gives up the mutex, which lets the next job count itself in.
        changed_.wait(lock, [this] { return released_; });
      });
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return holding_ == runtime.worker_count(); });
  }
  ~HeldWorkers() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t holding_ = 0;
  // Arriving jobs and the constructor share one condition variable, so a parked job is also woken
  // by later arrivals. This flag sends it back to waiting.
  bool released_ = false;
};

// What the responder received and the thread it ran on, recorded together in the responder itself.
struct Answered {
  core::Answer answer;
  std::thread::id on;
};

// Runs each command while no runtime worker is free and checks that it still answers, and from a
// thread other than the one that dispatched it. The files made first give the commands real work:
// a note to list and export, a script to mark, a trash folder to empty and a file outside the
// channel to import.
TEST(FileCommandRows, AnswerOffTheDeliveringThreadWithEveryWorkerHeld) {
  testing::ScratchFolder scratch;
  const fs::path root = scratch.path() / "channel";
  fs::create_directories(root / ".context" / "trash" / "old");
  { std::ofstream(root / "a.md") << "# A\n"; }
  { std::ofstream(root / "run.sh") << "echo\n"; }
  { std::ofstream(root / ".context" / "trash" / "old" / "b.md") << "b\n"; }
  { std::ofstream(scratch.path() / "outside.md") << "# Outside\n"; }
  core::Managed app;
  auto db = index::open_index(root);
  ASSERT_TRUE(db.has_value()) << db.error();
  testing::register_channel(vaults::vault_state(app).vault_registry, root,
                            {.services = testing::services_over(std::move(*db))});

  const std::string outside = (scratch.path() / "outside.md").string();
  const std::string exported = (scratch.path() / "exported.md").string();
  const std::pair<const char*, std::string> calls[] = {
      {"list_tree", "{}"},
      {"import_paths", R"({"dest":"","sources":[")" + outside + R"("]})"},
      {"export_path", R"({"rel":"a.md","dest":")" + exported + R"("})"},
      {"empty_trash", "{}"},
      {"set_note_executable", R"({"relPath":"run.sh","executable":true})"},
      {"note_executable_states", R"({"rels":["run.sh"]})"},
      {"backlinks_across", R"({"accountId":"u","vaultId":"v","noteId":"n"})"},
  };
  // Declared after the app and the scratch folder, so the workers are let go before those are
  // destroyed.
  HeldWorkers held;
  for (const auto& [name, args] : calls) {
    // Shared because a promise cannot be copied, and because a command that answers after the wait
    // below has given up must still find it alive.
    auto answered = std::make_shared<std::promise<Answered>>();
    auto future = answered->get_future();
    core::Call call{name, core::Body::from_json(*json::parse(args)), core::Responder([answered](core::Answer a) {
                      answered->set_value({std::move(a), std::this_thread::get_id()});
                    })};
    ASSERT_TRUE(core::dispatch_command(app::shipped_commands(), app, std::move(call)));
    // The workers stay held until the test ends, so a command that needed one would never answer.
    // The time limit turns that hang into a failure.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << name << " waited for a runtime worker";
    Answered got = future.get();
    EXPECT_EQ(got.answer.kind, core::Answer::Kind::json) << name << ": " << got.answer.data;
    EXPECT_NE(got.on, std::this_thread::get_id()) << name << " ran on the delivering thread";
  }
  // An answer of kind json does not show that the work was done, so the effects are looked up on
  // disk. The empty "dest" of import_paths means the channel's root, where outside.md is expected.
  EXPECT_TRUE(fs::exists(root / "outside.md"));
  EXPECT_TRUE(fs::exists(exported));
  EXPECT_FALSE(fs::exists(root / ".context" / "trash" / "old"));
  EXPECT_NE(fs::status(root / "run.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
}

}  // namespace
}  // namespace tavlen::notes
