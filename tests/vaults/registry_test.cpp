/*
 * Drives the registry of open channels through opening, closing and lookup, first one rule at a
 * time and then from 32 threads at once. An open takes a fresh epoch from a counter, stores an
 * entry under a key made from the folder, and may fill the foreground slot. A caller later pins
 * the epoch it saw, and the guard refuses the pin once that channel has been replaced or closed.
 * The registry lock covers the map, the slot and the counter, while each channel has its own lock
 * for work on its index.
 */
#include "vaults/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <random>
#include <thread>

#include "core/state.h"
#include "support/scratch_folder.h"
#include "vaults/channel_services.h"
#include "vaults/vault_guard.h"

namespace tavlen::vaults {
namespace {
namespace fs = std::filesystem;
using testing::ScratchFolder;

// What a test needs to name and pin this registration later. The key stays the same when the
// folder is opened again, the epoch does not.
struct Registered {
  std::string key;
  std::uint64_t epoch;
};

// Registers `folder` the way an open does: a fresh epoch, the entry, and the foreground slot for
// a foreground open (whose previous foreground entry leaves unless it is held in the background).
Registered register_folder(LockedVaultRegistry& locked, const fs::path& folder, bool foreground,
                           bool background) {
  // The key comes from the disk, so it is made before the registry lock is taken. For a folder
  // that does not exist value() throws, so the folder has to be created first.
  std::string key = vault_key_for_folder(folder).value();
  std::optional<VaultEntry> previous, replaced;
  std::uint64_t epoch;
  {
    auto guarded = locked.lock();
    // The old foreground entry is taken before the new key goes into the slot; in the other order
    // the entry just inserted would be the one taken out. If the same folder is held in the
    // background, its entry stays in the map here and comes back from the insert as replaced.
    if (foreground) previous = take_foreground_vault(*guarded);
    epoch = take_next_epoch(*guarded);
    VaultEntry entry;
    entry.root = folder;
    entry.services = std::make_shared<ChannelIndex>();
    entry.epoch = epoch;
    entry.background = background;
    replaced = insert_vault_entry(*guarded, key, std::move(entry));
    if (foreground) guarded->foreground = key;
  }
  // The entries that left are ended after the block has released the registry lock, so other
  // callers need not wait for that work.
  if (previous) drop_vault_entry(std::move(*previous));
  if (replaced) drop_vault_entry(std::move(*replaced));
  return {key, epoch};
}

// Puts either outcome into one string, so a single comparison checks both whether the call was
// accepted and which channel it reached.
std::string refusal(LockedVaultRegistry& locked, std::optional<std::string_view> vault,
                    std::optional<std::uint64_t> pinned) {
  auto result = resolve_target_vault(locked, vault, pinned);
  return result ? "accepted " + result->root.native() : result.error();
}

// The folders are real because keys are made from paths on disk. Each test gets its own registry,
// so epochs start from 1 and can be written out in the expected messages.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = scratch_ / "a";
    b_ = scratch_ / "b";
    fs::create_directories(a_);
    fs::create_directories(b_);
  }
  ScratchFolder scratch_;
  fs::path a_, b_;
  LockedVaultRegistry locked_;
};

TEST_F(RegistryTest, NothingOpen) {
  // With nothing registered yet the epoch is 0. A pin of 0 therefore passes the epoch check and
  // fails on the empty slot, while a pin of 5 already fails on the epoch.
  EXPECT_EQ(get_vault_epoch(locked_), 0u);
  EXPECT_EQ(refusal(locked_, std::nullopt, 0), "no channel is open");
  EXPECT_EQ(refusal(locked_, std::nullopt, std::nullopt), "no channel is open");
  EXPECT_EQ(refusal(locked_, std::nullopt, 5),
            "vault-mismatch: caller pinned channel epoch 5, but epoch 0 is open");
  EXPECT_EQ(refusal(locked_, "x", 0), "vault-mismatch: the channel x is not open");
}

TEST_F(RegistryTest, EpochsMoveOnAndStalePinsAreRefused) {
  Registered first = register_folder(locked_, a_, true, false);
  EXPECT_EQ(first.epoch, 1u);
  EXPECT_EQ(refusal(locked_, std::nullopt, 1), "accepted " + a_.native());
  EXPECT_EQ(refusal(locked_, std::nullopt, std::nullopt), "accepted " + a_.native());

  std::vector<RemovedVault> removed = unregister_vault_folder(locked_, a_);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].key, first.key);
  // The removal moves the counter from 1 to 2 though nothing is open, so the old pin cannot match
  // any more. A pin of 2 does match, and is then refused for the empty slot.
  EXPECT_EQ(get_vault_epoch(locked_), 2u);
  EXPECT_EQ(refusal(locked_, std::nullopt, 1),
            "vault-mismatch: caller pinned channel epoch 1, but epoch 2 is open");
  EXPECT_EQ(refusal(locked_, std::nullopt, 2), "no channel is open");

  Registered again = register_folder(locked_, a_, true, false);
  // The folder comes back under the same key with epoch 3, so the key alone cannot tell the two
  // opens apart. Pin 1 is refused with the name and without it.
  EXPECT_EQ(again.epoch, 3u);
  EXPECT_EQ(again.key, first.key);
  EXPECT_EQ(refusal(locked_, first.key, 1),
            "vault-mismatch: caller pinned channel epoch 1, but epoch 3 is open");
  EXPECT_EQ(refusal(locked_, std::nullopt, 1),
            "vault-mismatch: caller pinned channel epoch 1, but epoch 3 is open");
  EXPECT_EQ(refusal(locked_, first.key, 3), "accepted " + a_.native());
}

TEST_F(RegistryTest, BackgroundChannelIsFoundOnlyByItsKeyWithItsEpoch) {
  Registered fg = register_folder(locked_, a_, true, false);
  Registered bg = register_folder(locked_, b_, false, true);
  // While a foreground channel is open its own epoch is answered, not the counter, which the
  // background open has already moved to 2.
  EXPECT_EQ(get_vault_epoch(locked_), fg.epoch);

  EXPECT_EQ(refusal(locked_, std::nullopt, std::nullopt), "accepted " + a_.native());
  EXPECT_EQ(refusal(locked_, std::nullopt, bg.epoch),
            "vault-mismatch: caller pinned channel epoch 2, but epoch 1 is open");
  // A named channel is not assumed to be the one the caller saw earlier, so leaving out the pin is
  // refused even though the channel is open.
  EXPECT_EQ(refusal(locked_, bg.key, std::nullopt),
            "vault-mismatch: a call naming the channel " + bg.key + " must pin its epoch");
  EXPECT_EQ(refusal(locked_, bg.key, bg.epoch), "accepted " + b_.native());
  EXPECT_EQ(refusal(locked_, bg.key, fg.epoch),
            "vault-mismatch: caller pinned channel epoch 1, but epoch 2 is open");

  // The folder's path in other forms, or through a link, names the same channel.
  fs::create_directory_symlink(b_, scratch_ / "b-link");
  for (std::string form : {b_.native() + "/", b_.native() + "/./", (scratch_ / "b-link").native(),
                           (scratch_ / "a" / ".." / "b").native()}) {
    EXPECT_EQ(refusal(locked_, form, bg.epoch), "accepted " + b_.native()) << form;
  }
  const std::string missing = (scratch_ / "gone").native();
  EXPECT_EQ(refusal(locked_, missing, bg.epoch),
            "vault-mismatch: the channel " + missing + " is not open");

  auto guarded = locked_.lock();
  // This lookup works on the registry already locked by the caller and takes no pin. It must hand
  // out the very index the entry holds, not an equal one.
  auto found = find_open_vault(*guarded, (scratch_ / "b-link").native());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->get(), guarded->vaults.at(bg.key).services.get());
  EXPECT_FALSE(find_open_vault(*guarded, missing).has_value());
}

TEST_F(RegistryTest, TakeForegroundKeepsABackgroundHold) {
  Registered held = register_folder(locked_, a_, true, true);
  {
    auto guarded = locked_.lock();
    // The entry is also held in the background, so only the slot is cleared: nothing is handed out
    // to be closed, and the epoch stays 1, so pins on the channel remain good.
    EXPECT_FALSE(take_foreground_vault(*guarded).has_value());
    EXPECT_FALSE(guarded->foreground.has_value());
    ASSERT_TRUE(guarded->vaults.contains(held.key));
    EXPECT_EQ(guarded->vaults.at(held.key).epoch, held.epoch);
    EXPECT_EQ(guarded->epoch_counter, 1u);
  }
  Registered plain = register_folder(locked_, b_, true, false);
  std::optional<VaultEntry> taken;
  {
    auto guarded = locked_.lock();
    taken = take_foreground_vault(*guarded);
    EXPECT_FALSE(guarded->vaults.contains(plain.key));
    // Taking the entry out is no epoch step. The counter stands at 2 from the two registrations
    // alone.
    EXPECT_EQ(guarded->epoch_counter, 2u);
  }
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->root, b_);
}

TEST_F(RegistryTest, UnregisterByFolder) {
  // A folder that is not open changes nothing, not even the counter.
  register_folder(locked_, a_, true, false);
  EXPECT_TRUE(unregister_vault_folder(locked_, b_).empty());
  EXPECT_EQ(get_vault_epoch(locked_), 1u);

  // Every entry of the folder goes, with one epoch step; the link form of the folder matches.
  {
    auto guarded = locked_.lock();
    // The twin's root is another form of the same folder, and its key is no folder's key, so it
    // can be found only by its root. It takes epoch 2, and removing both entries in one step
    // brings the counter to 3.
    VaultEntry twin;
    twin.root = scratch_ / "a" / ".";
    twin.services = std::make_shared<ChannelIndex>();
    twin.epoch = take_next_epoch(*guarded);
    twin.background = true;
    insert_vault_entry(*guarded, "second key of a", std::move(twin));
  }
  fs::create_directory_symlink(a_, scratch_ / "a-link");
  std::vector<RemovedVault> removed = unregister_vault_folder(locked_, scratch_ / "a-link");
  EXPECT_EQ(removed.size(), 2u);
  auto guarded = locked_.lock();
  EXPECT_TRUE(guarded->vaults.empty());
  EXPECT_FALSE(guarded->foreground.has_value());
  EXPECT_EQ(guarded->epoch_counter, 3u);
}

TEST_F(RegistryTest, UnregisterWaitsForWorkUnderTheChannelLock) {
  Registered open = register_folder(locked_, a_, true, false);
  // The handle is kept beyond the lookup, so the index and its lock stay alive after the entry has
  // left the registry.
  VaultServices services = resolve_target_vault(locked_, std::nullopt, open.epoch)->services;
  std::unique_lock command(services->lock);  // a command is using the index
  std::atomic<bool> returned = false;
  std::thread closer([&] {
    unregister_vault_folder(locked_, a_);
    returned = true;
  });
  // The channel is out of the registry at once, but its close waits for the command.
  while (get_vault_epoch(locked_) != 2u) std::this_thread::yield();
  EXPECT_EQ(refusal(locked_, std::nullopt, open.epoch),
            "vault-mismatch: caller pinned channel epoch 1, but epoch 2 is open");
  // Gives the closing thread time to return too early. If it is slow to run, the check below still
  // passes, so a busy machine causes no false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  // Has to come before the join, as the closing thread is waiting for this lock and the join would
  // never end.
  command.unlock();
  closer.join();
  EXPECT_TRUE(returned.load());
}

TEST_F(RegistryTest, KeysOfFolders) {
  // The key is the canonical path, which is why a link, doubled slashes and a "." part all lead to
  // the same entry.
  EXPECT_EQ(vault_key_for_folder(a_).value(), fs::canonical(a_).native());
  fs::create_directory_symlink(a_, scratch_ / "a-link");
  EXPECT_EQ(vault_key_for_folder(scratch_ / "a-link").value(), vault_key_for_folder(a_).value());
  EXPECT_EQ(vault_key_for_folder(a_.native() + "//./").value(), vault_key_for_folder(a_).value());

  const fs::path missing = scratch_ / "missing";
  EXPECT_EQ(vault_key_for_folder(missing).error(),
            "Couldn't find the channel folder " + missing.native() +
                ": No such file or directory (os error 2)");
  EXPECT_FALSE(vault_key_for_folder("").has_value());
}

// 32 threads register, unregister, resolve and use channels at once. Every answer the guard gives
// must be the channel registered under the pinned epoch, the counter must account for every
// registration and removal, and nothing may deadlock. Run under ThreadSanitizer in the TSan build.
TEST(VaultRegistryConcurrency, ThirtyTwoThreadsRegisterUnregisterAndResolve) {
  ScratchFolder scratch;
  std::vector<fs::path> folders;
  for (int i = 0; i < 4; ++i) {
    folders.push_back(scratch / ("channel-" + std::to_string(i)));
    fs::create_directories(folders.back());
  }
  LockedVaultRegistry locked;

  // Taken inside the registry lock when registering and on its own when checking. No thread asks
  // for the registry lock while holding this one, so the two cannot deadlock.
  std::mutex ledger_lock;
  std::map<std::uint64_t, fs::path> root_of_epoch;  // every registration's epoch and root
  std::atomic<std::uint64_t> registrations = 0, removal_steps = 0, accepted = 0;
  std::atomic<bool> wrong_answer = false;

  // An accepted pin must lead to the folder recorded for that epoch. The channel may already be
  // closed again by now, so the check goes by the record and not by the registry.
  auto check_answer = [&](std::uint64_t epoch, const GuardedVault& answer) {
    std::lock_guard lock(ledger_lock);
    auto it = root_of_epoch.find(epoch);
    if (it == root_of_epoch.end() || it->second != answer.root) wrong_answer = true;
  };

  constexpr int kThreads = 32, kRounds = 150;
  // A busy machine may run each thread's rounds to the end before the next thread starts: the
  // threads start together, and the resolving ones go on past their rounds while channels are
  // still being registered, until one of them was answered.
  std::latch start(kThreads);
  std::atomic<int> registering = kThreads / 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Seeded by the thread's number, so each thread draws the same sequence in every run, though
      // the way the threads interleave still varies.
      std::mt19937 random(static_cast<unsigned>(t));
      // The remainder by 4 gives the role, eight threads each: 0 registers, 1 unregisters, 2
      // resolves the foreground channel and 3 resolves by name.
      const bool resolves = t % 4 >= 2;
      auto more = [&](int round) {
        return round < kRounds || (resolves && accepted.load() == 0 && registering.load() > 0);
      };
      start.arrive_and_wait();
      for (int round = 0; more(round); ++round) {
        const fs::path& folder = folders[random() % folders.size()];
        switch (t % 4) {
          case 0: {
            bool foreground = random() % 2 == 0;
            std::string key = vault_key_for_folder(folder).value();
            std::optional<VaultEntry> previous, replaced;
            {
              auto guarded = locked.lock();
              if (foreground) previous = take_foreground_vault(*guarded);
              VaultEntry entry;
              entry.root = folder;
              entry.services = std::make_shared<ChannelIndex>();
              entry.epoch = take_next_epoch(*guarded);
              // A background open is always held there, and a foreground one in one case of four,
              // so that taking the foreground meets both entries that leave and entries that stay.
              entry.background = !foreground || random() % 4 == 0;
              {
                // Recorded before the registry lock is released. Otherwise another thread could
                // resolve the new epoch before it is in the record and report a wrong answer.
                std::lock_guard ledger(ledger_lock);
                root_of_epoch[entry.epoch] = folder;
              }
              replaced = insert_vault_entry(*guarded, key, std::move(entry));
              if (foreground) guarded->foreground = key;
            }
            ++registrations;
            if (previous) drop_vault_entry(std::move(*previous));
            if (replaced) close_vault_entry(std::move(*replaced));
            break;
          }
          case 1:
            // Counts calls and not entries, since one removal moves the counter once however many
            // entries it takes out.
            if (!unregister_vault_folder(locked, folder).empty()) ++removal_steps;
            break;
          case 2: {
            // The channel may change between this call and the next, so a refusal is a normal
            // outcome and is not counted as an error.
            std::uint64_t epoch = get_vault_epoch(locked);
            if (auto answer = resolve_target_vault(locked, std::nullopt, epoch)) {
              check_answer(epoch, *answer);
              std::lock_guard command(answer->services->lock);
              ++accepted;
            }
            break;
          }
          // The pin is the present epoch or one of the two before it, so many are stale. From
          // epoch 0 the unsigned subtraction may wrap to a huge number, which no registration has,
          // and the pin is refused.
          case 3: {
            // Pin a recent epoch on a named channel, by key or by path.
            std::uint64_t epoch = get_vault_epoch(locked) - random() % 3;
            std::string named = random() % 2 ? folder.native() : vault_key_for_folder(folder).value();
            if (auto answer = resolve_target_vault(locked, named, epoch)) {
              check_answer(epoch, *answer);
              if (answer->root != folder) wrong_answer = true;
              std::lock_guard command(answer->services->lock);
              ++accepted;
            }
            std::optional<VaultServices> found;
            {
              auto guarded = locked.lock();
              found = find_open_vault(*guarded, named);
            }
            // The channel's lock is taken and released at once, after the registry lock is gone.
            // Waiting for it with the registry locked would hold up every other thread.
            if (found) std::lock_guard command((*found)->lock);
            break;
          }
        }
      }
      // Lets the resolving threads stop once no more channels will come, even if none of them was
      // ever answered.
      if (t % 4 == 0) --registering;
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_FALSE(wrong_answer.load());
  EXPECT_GT(accepted.load(), 0u);
  auto guarded = locked.lock();
  // One step for each registration and one for each removal that found something; replacing an
  // entry or taking the foreground adds none.
  EXPECT_EQ(guarded->epoch_counter, registrations.load() + removal_steps.load());
  std::set<std::uint64_t> epochs;
  for (const auto& [key, entry] : guarded->vaults) {
    // A repeated epoch would let a pin meant for one channel be accepted for another.
    EXPECT_TRUE(epochs.insert(entry.epoch).second);
    EXPECT_LE(entry.epoch, guarded->epoch_counter);
    EXPECT_EQ(key, vault_key_for_folder(entry.root).value());
  }
}

}  // namespace
}  // namespace tavlen::vaults
