// The road of a channel-scoped command: the guard's arguments, the guard, the channel's lock and
// its database, and the answer, on real registry entries and a real SQLite database.
#include "vaults/channel_call.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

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
  // "error: " before the text).
  template <class Send>
  std::string answer(const std::string& args, Send&& send) {
    std::string out = "no answer";
    core::Call call{"probe", core::Body::from_json(*json::parse(args)), core::Responder([&](core::Answer a) {
                      static constexpr const char* kKinds[] = {"json: ", "bytes: ", "error: "};
                      out = kKinds[static_cast<int>(a.kind)] + a.data;
                    })};
    send(call);
    return out;
  }

  // The channel `answer_on_channel` reaches with `args` read as `which`: its root, or the refusal.
  std::string reached(const std::string& args, PinArgs which) {
    return answer(args, [&](core::Call& call) {
      answer_on_channel<base::Connection>(call, app_, which, kClosed,
                                          [](const fs::path& root, base::Connection&) -> JsonAnswer {
                                            return root.filename().string();
                                          });
    });
  }

  tavlen::testing::ScratchFolder scratch_;
  fs::path front_, back_;
  core::Managed app_;
};

TEST_F(ChannelCallTest, GuardArgumentsAreReadAsTheCommandSays) {
  EXPECT_EQ(reached("{}", PinArgs::epoch_and_vault), "error: no channel is open");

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
    std::string got = reached(test.args, test.which);
    EXPECT_EQ(got.substr(0, test.answer.size()), test.answer) << test.args;
  }
}

TEST_F(ChannelCallTest, ChannelWithoutTheDatabaseIsRefusedWithTheCommandsText) {
  auto front = tavlen::testing::register_channel(registry(), front_);
  bool worked = false;
  auto ask = [&]<class Db>(std::type_identity<Db>) {
    return answer("{}", [&](core::Call& call) {
      answer_on_channel<Db>(call, app_, PinArgs::epoch_and_vault, kClosed,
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
    return answer("{}", [&](core::Call& call) {
      answer_on_channel<base::Connection>(
          call, app_, PinArgs::epoch_and_vault, kClosed,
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

  auto count = answer("{}", [&](core::Call& call) {
    answer_on_channel<base::Connection>(call, app_, PinArgs::none, kClosed,
                                        [](const fs::path&, base::Connection& db) -> JsonAnswer {
                                          auto q = db.prepare("SELECT count(*) FROM t");
                                          if (!q) return std::unexpected(q.error());
                                          (void)q->step();
                                          return std::to_string(*q->integer(0));
                                        });
  });
  EXPECT_EQ(count, "json: 1");
}

TEST_F(ChannelCallTest, FileBodiesGetTheServicesHandleOnlyWhenTheyAskForIt) {
  auto front = tavlen::testing::register_channel(registry(), front_);
  std::weak_ptr<ChannelIndex> services = services_of(front.key);
  // A body on the root holds no copy of the services; a guarded body holds the guard's.
  EXPECT_EQ(answer("{}", [&](core::Call& call) {
              answer_on_root(call, app_, PinArgs::epoch_and_vault, [&](const fs::path& root) -> JsonAnswer {
                return std::to_string(services.use_count()) + root.filename().string();
              });
            }),
            "json: 1front");
  EXPECT_EQ(answer("{}", [&](core::Call& call) {
              answer_guarded(call, app_, PinArgs::epoch_and_vault, [&](const GuardedVault& vault) -> JsonAnswer {
                return std::to_string(services.use_count()) + vault.root.filename().string();
              });
            }),
            "json: 2front");
  EXPECT_EQ(answer("{\"expectedEpoch\":99}", [&](core::Call& call) {
              answer_on_root(call, app_, PinArgs::epoch_and_vault,
                             [](const fs::path&) -> JsonAnswer { return "ran"; });
            }).substr(0, 22),
            "error: vault-mismatch:");
}

}  // namespace
}  // namespace tavlen::vaults
