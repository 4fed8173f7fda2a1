/*
 * Gathers changed paths from a channel's queue into one batch and passes it to
 * `apply_watched_changes` once messages pause, or sooner under a steady stream. Paths that call
 * answers with, from a busy index or a file still being written, start the next batch. About once
 * a second the same loop checks that the channel's folder exists; while it is gone, paths collect
 * but none are handed over. The batch and the write hold belong to this one thread and need no
 * lock, while the stop mark is shared with the `VaultWatch` that `start_vault_watch` returns.
 */
#include "notes/watcher_batching_thread.h"

#include <chrono>
#include <optional>

#include "core/log.h"
#include "notes/watcher.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "platform/walk.h"
#include "vaults/channel_services.h"

namespace tavlen::notes {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kQuiet = 150ms;
constexpr auto kLongestWait = 1s;     // a batch this old is handed over on the next message
constexpr auto kFolderCheckEvery = 1s;

// Links are followed, and a failed lookup counts as not there.
bool folder_is_there(const fs::path& folder) {
  auto kind = platform::entry_kind(folder, true);
  return kind && *kind == platform::EntryKind::Folder;
}

// Every entry below the folder, not entering links or anything whose name begins with ".".
void add_whole_tree(const fs::path& folder, PathBatch& batch) {
  platform::walk_folder(folder, {}, [&](const platform::WalkEntry& entry) {
    if (!entry.name.empty() && entry.name.front() == '.') return platform::WalkStep::SkipChildren;
    batch.insert(entry.path);
    return platform::WalkStep::Continue;
  });
}

}  // namespace

void watcher_thread_main(WatcherThreadInput input) {
  const std::string folder_text = platform::path_text_lossy(input.folder);
  PathBatch batch;
  std::optional<Clock::time_point> batch_clock;
  Clock::time_point last_folder_check = Clock::now();
  bool folder_gone = false;
  WriteHold hold;

  // What a busy index could not take yet joins the next batch, handed over after the next quiet.
  auto hand_over = [&] {
    batch = apply_watched_changes(input.folder, input.index, input.vault, *input.sink,
                                  std::move(batch), *input.stop, &hold);
    // Leftover paths get a fresh clock; with the old one, a batch already past `kLongestWait`
    // would be tried again on the very next message.
    batch_clock.reset();
    if (!batch.empty()) batch_clock = Clock::now();
  };

  for (;;) {
    if (input.stop->load()) return;

    Clock::time_point now = Clock::now();
    if (now - last_folder_check >= kFolderCheckEvery) {
      last_folder_check = now;
      if (!folder_gone) {
        if (!folder_is_there(input.folder)) {
          core::write_stderr_line("[watcher] " + core::isolate_text(folder_text) +
                                  " is no longer there; its vault stops here");
          input.sink->report_folder_gone(input.vault, folder_text);
          folder_gone = true;
          if (input.stop->load()) return;
        }
      } else if (folder_is_there(input.folder)) {
        // Tested before the walk fills the batch. Paths collected while the folder was gone keep
        // their older clock.
        if (batch.empty()) batch_clock = now;
        add_whole_tree(input.folder, batch);
        folder_gone = false;
      }
    }

    vaults::PathMessage message;
    // The deadline is new on each pass, so a timeout means 150 ms without a message. With messages
    // every 100 ms it never comes, and the age test below hands over at the first message a second
    // or more after the batch began.
    switch (input.receiver.receive_until(Clock::now() + kQuiet, message)) {
      case vaults::ReceiveResult::message: {
        if (batch.empty()) batch_clock = Clock::now();
        for (fs::path& path : message) batch.insert(std::move(path));
        bool due = batch_clock && Clock::now() - *batch_clock >= kLongestWait;
        if (due && !folder_gone && !batch.empty()) hand_over();
        break;
      }
      case vaults::ReceiveResult::timed_out:
        if (!folder_gone && !batch.empty()) hand_over();
        break;
      // Ends the thread without handing over what the batch still holds.
      case vaults::ReceiveResult::closed:
        return;
    }
  }
}

std::expected<std::unique_ptr<vaults::VaultWatch>, std::string> start_vault_watch(
    const std::filesystem::path& folder, const std::filesystem::path& watch_root,
    const std::string& key, std::shared_ptr<vaults::VaultEventSink> sink,
    vaults::VaultServices services) {
  // The watcher starts before the thread, so early notifications wait in the queue.
  auto [sender, receiver] = vaults::make_path_queue();
  auto watcher = watch_channel_folder(std::move(sender), folder, watch_root);
  if (!watcher) return std::unexpected(watcher.error());

  auto stop = std::make_shared<std::atomic<bool>>(false);
  WatcherThreadInput input{receiver, folder, key, stop, std::move(sink), std::move(services)};
  auto thread = platform::start_thread(
      vaults::kChannelThreadStack, [input = std::move(input)]() mutable {
        watcher_thread_main(std::move(input));
      });
  if (!thread) return std::unexpected(thread.error());
  return std::make_unique<vaults::VaultWatch>(std::move(*watcher), std::move(stop),
                                              std::move(*thread));
}

}  // namespace tavlen::notes
