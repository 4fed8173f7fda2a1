// The road of a channel-scoped command: the guard's arguments, the guard, the channel's lock and
// its database, and the answer, on real registry entries and a real SQLite database.
#include "vaults/channel_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/sqlite.h"
#include "json/reader.h"
#include "support/registered_channel.h"
#include "support/scratch_folder.h"
#include "vaults/vault_state.h"

namespace tavlen::vaults {
namespace {
namespace fs = std::filesystem;

// A connection with a real SQLite database and no index handle (`index_db` stays null).
class SqliteOnly final : public IndexConnection {
 public:
  explicit SqliteOnly(base::Connection db) : db_(std::move(db)) {}
  std::expected<void, base::Failure> rebuild(const fs::path&) override { return {}; }
  base::Connection* database() noexcept override { return &db_; }

 private:
  base::Connection db_;
};

constexpr std::string_view kClosed = "this command's index is closed";

class ChannelCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    front_ = scratch_.path() / "front";
    back_ = scratch_.path() / "back";
    fs::create_directories(front_);
    fs::create_directories(back_);
  }

  LockedVaultRegistry& registry() { return vault_state(app_).vault_registry; }

  VaultServices& services_of(const std::string& key) { return registry().lock()->vaults.at(key).services; }

  // Gives the registered channel `key` a real database with one table.
  void give_database(const std::string& key) {
    auto db = base::Connection::open((scratch_.path() / fs::path(key).filename()).string() + ".sqlite");
    ASSERT_TRUE(db) << db.error().text;
    ASSERT_TRUE(db->exec("CREATE TABLE t(v TEXT)"));
    services_of(key)->connection = std::make_unique<SqliteOnly>(std::move(*db));
  }

  // Runs `send` with a call made of `args` and answers what it answered ("json: ", "bytes: " or
  // "error: " before the text), waiting for an answer given later on the channel's queue.
  template <class Send>
  std::string answer(const std::string& args, Send&& send) {
    auto answered = std::make_shared<std::promise<std::string>>();
    auto out = answered->get_future();
    core::Call call{"probe", core::Body::from_json(*json::parse(args)), core::Responder([answered](core::Answer a) {
                      static constexpr const char* kKinds[] = {"json: ", "bytes: ", "error: "};
                      answered->set_value(kKinds[static_cast<int>(a.kind)] + a.data);
                    })};
    send(std::move(call));
    if (out.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "no answer";
    return out.get();
  }

  // The ways a command reads its guard's arguments and passes the guard.
  enum class Road { on_channel, guard_call, queue };

  // The channel `road` reaches with `args` read as `which`: its root's name, or the refusal.
  std::string reached(const std::string& args, PinArgs which, Road road = Road::on_channel) {
    return answer(args, [&](core::Call call) {
      switch (road) {
        case Road::on_channel:
          return answer_on_channel<base::Connection>(std::move(call), app_, which, kClosed,
                                                     [](const fs::path& root, base::Connection&) -> JsonAnswer {
                                                       return root.filename().string();
                                                     });
        case Road::guard_call:
          // The call is left unanswered when the guard passes: answering it here is its only answer.
          if (auto guarded = guard_call(call, app_, which)) call.responder.json(guarded->root.filename().string());
          return;
        case Road::queue:
          return run_on_channel_queue(std::move(call), app_, which, [](core::Call& call, const GuardedVault& vault) {
            call.responder.json(vault.root.filename().string());
          });
      }
    });
  }

  tavlen::testing::ScratchFolder scratch_;
  fs::path front_, back_;
  core::Managed app_;
};

TEST_F(ChannelCallTest, GuardArgumentsAreReadAsTheCommandSays) {
  constexpr Road kRoads[] = {Road::on_channel, Road::guard_call, Road::queue};
  for (Road road : kRoads) EXPECT_EQ(reached("{}", PinArgs::epoch_and_vault, road), "error: no channel is open");

  auto back = tavlen::testing::register_channel(registry(), back_, {.foreground = false});
  auto front = tavlen::testing::register_channel(registry(), front_);
  give_database(back.key);
  give_database(front.key);
  const std::string front_pin = ",\"expectedEpoch\":" + std::to_string(front.epoch);
  const std::string stale_pin = ",\"expectedEpoch\":" + std::to_string(front.epoch + 7);
  const std::string back_pin =
      ",\"vault\":\"" + back.key + "\",\"expectedEpoch\":" + std::to_string(back.epoch);

  const struct {
    std::string args;
    PinArgs which;
    std::string answer;
  } cases[] = {
      {"{\"x\":0" + front_pin + "}", PinArgs::epoch_and_vault, "json: front"},
      {"{\"x\":0" + back_pin + "}", PinArgs::epoch_and_vault, "json: back"},
      {"{\"x\":0" + stale_pin + "}", PinArgs::epoch_and_vault,
       "error: vault-mismatch: caller pinned channel epoch " + std::to_string(front.epoch + 7) +
           ", but epoch " + std::to_string(front.epoch) + " is open"},
      {"{\"vault\":\"" + back.key + "\"}", PinArgs::epoch_and_vault,
       "error: vault-mismatch: a call naming the channel " + back.key + " must pin its epoch"},
      {"{\"vault\":null,\"expectedEpoch\":null}", PinArgs::epoch_and_vault, "json: front"},
      // `expectedEpoch` is read first, so its error is the one answered.
      {"{\"vault\":5,\"expectedEpoch\":\"x\"}", PinArgs::epoch_and_vault,
       "error: invalid args `expectedEpoch` for command `probe`: "},
      {"{\"vault\":5}", PinArgs::epoch_and_vault, "error: invalid args `vault` for command `probe`: "},
      // Without `vault` among its arguments, a command reaches the foreground channel.
      {"{\"x\":0" + back_pin + "}", PinArgs::epoch_only,
       "error: vault-mismatch: caller pinned channel epoch " + std::to_string(back.epoch) + ", but epoch " +
           std::to_string(front.epoch) + " is open"},
      {"{\"vault\":5" + front_pin + "}", PinArgs::epoch_only, "json: front"},
      {"{\"vault\":5,\"expectedEpoch\":\"x\"}", PinArgs::none, "json: front"},
  };
  for (const auto& test : cases) {
    for (Road road : kRoads) {
      std::string got = reached(test.args, test.which, road);
      EXPECT_EQ(got.substr(0, test.answer.size()), test.answer) << test.args << " road " << static_cast<int>(road);
    }
  }
}

TEST_F(ChannelCallTest, ChannelWithoutTheDatabaseIsRefusedWithTheCommandsText) {
  auto front = tavlen::testing::register_channel(registry(), front_);
  bool worked = false;
  auto ask = [&]<class Db>(std::type_identity<Db>) {
    return answer("{}", [&](core::Call call) {
      answer_on_channel<Db>(std::move(call), app_, PinArgs::epoch_and_vault, kClosed,
                            [&](const fs::path&, Db&) -> JsonAnswer {
                              worked = true;
                              return "null";
                            });
    });
  };
  const std::string closed = "error: " + std::string(kClosed);
  // A registered channel whose connection is missing.
  EXPECT_EQ(ask(std::type_identity<base::Connection>{}), closed);
  // A connection without the database asked for.
  give_database(front.key);
  EXPECT_EQ(ask(std::type_identity<index::IndexDb>{}), closed);
  // A missing services handle.
  services_of(front.key).reset();
  EXPECT_EQ(ask(std::type_identity<base::Connection>{}), closed);
  EXPECT_FALSE(worked);
}

TEST_F(ChannelCallTest, WorkRunsUnderTheChannelLockAndItsAnswerIsShapedAfter) {
  auto front = tavlen::testing::register_channel(registry(), front_);
  give_database(front.key);
  std::shared_ptr<ChannelIndex> services = services_of(front.key);
  // Whether another thread could take the channel's lock now.
  auto lock_is_free = [&] {
    return std::async(std::launch::async, [&] {
             bool free = services->lock.try_lock();
             if (free) services->lock.unlock();
             return free;
           }).get();
  };

  auto insert = [&](const std::string& value) {
    return answer("{}", [&](core::Call call) {
      answer_on_channel<base::Connection>(
          std::move(call), app_, PinArgs::epoch_and_vault, kClosed,
          [&](const fs::path&, base::Connection& db) -> std::expected<int, std::string> {
            EXPECT_FALSE(lock_is_free());
            if (value.empty()) return std::unexpected(std::string("nothing to store"));
            auto q = db.prepare("INSERT INTO t(v) VALUES (?1)");
            if (!q) return std::unexpected(q.error());
            if (auto done = q->bind(1, value).run(); !done) return std::unexpected(done.error());
            return 7;
          },
          [&](int stored) {
            EXPECT_TRUE(lock_is_free());
            return BytesAnswer{value + std::to_string(stored)};
          });
    });
  };
  EXPECT_EQ(insert("a"), "bytes: a7");
  EXPECT_EQ(insert(""), "error: nothing to store");

  auto count = answer("{}", [&](core::Call call) {
    answer_on_channel<base::Connection>(std::move(call), app_, PinArgs::none, kClosed,
                                        [](const fs::path&, base::Connection& db) -> JsonAnswer {
                                          auto q = db.prepare("SELECT count(*) FROM t");
                                          if (!q) return std::unexpected(q.error());
                                          (void)q->step();
                                          return std::to_string(*q->integer(0));
                                        });
  });
  EXPECT_EQ(count, "json: 1");
}

// Answers collected by call number, from whichever thread gives them.
class Answers {
 public:
  core::Responder responder(int id) {
    return core::Responder([this, id](core::Answer a) {
      std::lock_guard hold(lock_);
      got_[id].push_back((a.kind == core::Answer::Kind::error ? "error: " : "json: ") + a.data);
      changed_.notify_all();
    });
  }
  // Waits until `count` calls have answered; their answers by call number.
  std::map<int, std::vector<std::string>> wait(std::size_t count) {
    std::unique_lock hold(lock_);
    EXPECT_TRUE(changed_.wait_for(hold, std::chrono::seconds(30), [&] { return got_.size() >= count; }));
    return got_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<int, std::vector<std::string>> got_;
};

TEST_F(ChannelCallTest, CallsWaitForTheChannelOnItsQueueInTheirOrder) {
  auto back = tavlen::testing::register_channel(registry(), back_, {.foreground = false});
  auto front = tavlen::testing::register_channel(registry(), front_);
  give_database(back.key);
  give_database(front.key);
  VaultServices services = services_of(front.key);
  std::vector<int> ran;  // appended under the channel's lock
  Answers answers;
  auto queue_calls = [&](int first, int count, const std::string& args, PinArgs which) {
    // Posting returns while the channel's lock is held elsewhere: nothing waits for it here.
    auto posted = std::async(std::launch::async, [&] {
      for (int id = first; id < first + count; ++id) {
        core::Call call{"probe", core::Body::from_json(*json::parse(args)), answers.responder(id)};
        answer_on_channel<base::Connection>(std::move(call), app_, which, kClosed,
                                            [&ran, id](const fs::path&, base::Connection&) -> JsonAnswer {
                                              ran.push_back(id);
                                              return std::to_string(id);
                                            });
      }
    });
    ASSERT_EQ(posted.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  };
  const std::string front_pin = "{\"expectedEpoch\":" + std::to_string(front.epoch) + "}";

  // A background job holds the channel's lock: the calls queue, and the other channel answers.
  std::unique_lock job(services->lock);
  queue_calls(0, 20, front_pin, PinArgs::epoch_and_vault);
  EXPECT_EQ(reached("{\"vault\":\"" + back.key + "\",\"expectedEpoch\":" + std::to_string(back.epoch) + "}",
                    PinArgs::epoch_and_vault),
            "json: back");
  job.unlock();
  auto got = answers.wait(20);
  for (int id = 0; id < 20; ++id) EXPECT_EQ(got[id], std::vector<std::string>{"json: " + std::to_string(id)});
  job.lock();
  std::vector<int> in_order(20);
  for (int id = 0; id < 20; ++id) in_order[id] = id;
  EXPECT_EQ(ran, in_order);

  // The channel closes while calls wait: each is answered once with the guard's refusal, pinned or
  // not, and none reaches the closed channel's database.
  queue_calls(20, 5, front_pin, PinArgs::epoch_and_vault);
  queue_calls(25, 5, "{}", PinArgs::none);
  fs::create_directories(scratch_.path() / "next");
  auto next = tavlen::testing::register_channel(registry(), scratch_.path() / "next");
  give_database(next.key);
  job.unlock();
  got = answers.wait(30);
  const std::string stale = "error: vault-mismatch: caller pinned channel epoch " + std::to_string(front.epoch) +
                            ", but epoch " + std::to_string(next.epoch) + " is open";
  // The first call's turn may have come before the close: it passed the guard and waited for the
  // lock, as any call in flight does, and then ran.
  const bool first_ran = ran.size() == 21;
  if (first_ran) {
    EXPECT_EQ(ran.back(), 20);
  }
  EXPECT_EQ(got[20], std::vector<std::string>{first_ran ? "json: 20" : stale});
  for (int id = 21; id < 25; ++id) EXPECT_EQ(got[id], std::vector<std::string>{stale});
  for (int id = 25; id < 30; ++id)
    EXPECT_EQ(got[id], std::vector<std::string>{"error: " + std::string(kChannelChangedText)});
  EXPECT_LE(ran.size(), 21u);
}

TEST_F(ChannelCallTest, FileBodiesGetTheServicesHandleOnlyWhenTheyAskForIt) {
  auto front = tavlen::testing::register_channel(registry(), front_);
  std::weak_ptr<ChannelIndex> services = services_of(front.key);
  // A body on the root holds no copy of the services; a guarded body holds the guard's.
  EXPECT_EQ(answer("{}", [&](core::Call call) {
              answer_on_root(call, app_, PinArgs::epoch_and_vault, [&](const fs::path& root) -> JsonAnswer {
                return std::to_string(services.use_count()) + root.filename().string();
              });
            }),
            "json: 1front");
  EXPECT_EQ(answer("{}", [&](core::Call call) {
              answer_guarded(std::move(call), app_, PinArgs::epoch_and_vault, [&](const GuardedVault& vault) -> JsonAnswer {
                return std::to_string(services.use_count()) + vault.root.filename().string();
              });
            }),
            "json: 2front");
  EXPECT_EQ(answer("{\"expectedEpoch\":99}", [&](core::Call call) {
              answer_on_root(call, app_, PinArgs::epoch_and_vault,
                             [](const fs::path&) -> JsonAnswer { return "ran"; });
            }).substr(0, 22),
            "error: vault-mismatch:");
}

}  // namespace
}  // namespace tavlen::vaults
