/*
 * Lists folders on threads that feed their own queue: each takes a name, lists that folder with
 * the lock released, then stores the result and queues the folders found inside. `folder` hands
 * out references to the stored results, waiting while the threads may still reach the name and
 * listing it itself when they did not. The queue, the results, the busy count and the two flags
 * are touched only under the mutex once the threads run.
 */
#include "index/channel_folders_listing.h"

#include <sys/stat.h>

#include <utility>

#include "base/md_extension.h"
#include "index/rows.h"
#include "platform/utf8.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::index {
namespace {

// The file's modification time in whole seconds, as `file_mtime_secs` reads it, through the
// listed folder's descriptor (no walk of the whole path again).
std::optional<std::int64_t> mtime_in_folder(const platform::WalkEntry& entry) {
  if (entry.folder < 0) return file_mtime_secs(entry.path);
  struct stat info {};
  // With flags 0 a link is followed to its target. A time before 1970 gives nothing, like a failed
  // call.
  if (::fstatat(entry.folder, entry.name.c_str(), &info, 0) != 0 || info.st_mtim.tv_sec < 0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

std::string child_of(const std::string& relative, const std::string& name) {
  return relative.empty() ? name : relative + "/" + name;
}

}  // namespace

bool ChannelFoldersListing::entered(const std::string& name) {
  return platform::is_valid_utf8(name) && name.find('\\') == std::string::npos &&
         !vaults::is_ignored_dir_name(name);
}

ChannelFoldersListing::ChannelFoldersListing(const std::filesystem::path& channel, unsigned threads)
    : channel_(channel), is_note_(note_file_test(channel)) {
  if (threads == 0) return;
  // Queued before the first thread starts, so no lock is needed yet.
  queue_.push_back("");
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ChannelFoldersListing::~ChannelFoldersListing() {
  {
    // Set under the lock, so a worker that has just tested its wait condition cannot miss the
    // wake-up and sleep on through the join.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

const ListedChannelFolder& ChannelFoldersListing::folder(const std::string& relative) {
  std::unique_lock lock(mutex_);
  if (!workers_.empty()) {
    // Waiting for finished_ too keeps a name the threads never meet from blocking forever.
    listed_.wait(lock, [&] { return done_.contains(relative) || finished_; });
  }
  auto found = done_.find(relative);
  if (found != done_.end()) return found->second;
  // Not listed by the threads (there are none, or they never met it): listed here.
  lock.unlock();
  ListedChannelFolder listed = list(relative);
  lock.lock();
  // The reference outlives the lock: an unordered_map keeps its elements in place when it grows,
  // and nothing is erased from this one.
  return done_.try_emplace(relative, std::move(listed)).first->second;
}

ListedChannelFolder ChannelFoldersListing::list(const std::string& relative) const {
  ListedChannelFolder listed;
  platform::WalkOptions options;
  options.stop_at_unlistable = true;
  platform::WalkResult walked = platform::walk_folder_beneath(
      channel_, relative, options, [&](const platform::WalkEntry& entry) {
        ListedChannelEntry listed_entry{entry.name, entry.kind, std::nullopt};
        if (entry.kind == platform::EntryKind::File &&
            (base::has_md_extension(entry.name) ||
             (!is_note_.md_only() && is_note_(relative.empty() ? entry.name : relative + "/" + entry.name)))) {
          listed_entry.mtime = mtime_in_folder(entry);
        }
        listed.entries.push_back(std::move(listed_entry));
        // Keeps the walk to one level; deeper folders are listed as entries of their own.
        return platform::WalkStep::SkipChildren;
      });
  if (walked.end == platform::WalkEnd::Unlistable) {
    listed.unlistable = true;
    listed.error = walked.first_error;
  }
  return listed;
}

void ChannelFoldersListing::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || finished_ || !queue_.empty(); });
    if (stopping_ || finished_) return;
    // The folder queued last first: with one thread the folders are listed in the order the
    // rebuild takes them.
    std::string relative = std::move(queue_.back());
    queue_.pop_back();
    ++busy_;
    lock.unlock();
    ListedChannelFolder listed = list(relative);
    std::vector<std::string> inside;
    for (const ListedChannelEntry& entry : listed.entries) {
      if (entry.kind == platform::EntryKind::Folder && entered(entry.name)) {
        inside.push_back(child_of(relative, entry.name));
      }
    }
    lock.lock();
    --busy_;
    // Pushed in reverse because the back is taken first: for "a" and "b", "a" comes off next.
    for (auto it = inside.rbegin(); it != inside.rend(); ++it) queue_.push_back(std::move(*it));
    done_.try_emplace(std::move(relative), std::move(listed));
    // An empty queue alone is not the end, since a busy thread may still add folders. The count
    // drops and the folders are queued under one lock, so no thread sees a false finish.
    if (queue_.empty() && busy_ == 0) finished_ = true;
    listed_.notify_all();
    queued_.notify_all();
  }
}

}  // namespace tavlen::index
