// The channel's folders listed on worker threads ahead of the rebuild that reads them: each
// folder's entries in the order the file system gives them, with each note's modification time
// read through the listed folder's descriptor. The rebuild spends most of a reopen with nothing
// changed listing folders and reading notes' status one after another; listed by several threads
// meanwhile, it takes them in its own order as they are ready. Nothing here touches the database.
//
// A folder is entered when its name is valid UTF-8, holds no "\" and is not one the app leaves
// alone (vaults/ignored_folder_names.h): the folders the rebuild enters. Each folder is opened
// from the channel's root by descriptor, so one swapped for a link since its parent was listed is
// not entered.
//
// Locks: one mutex of its own around the queue and the listings; `folder` waits on it until the
// folder asked for is listed. The listings are never changed once made.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "index/note_files.h"
#include "platform/walk.h"

namespace tavlen::index {

struct ListedChannelEntry {
  std::string name;
  platform::EntryKind kind;
  // For a note (a file named as one): its modification time in whole seconds, or nothing when
  // its status could not be read.
  std::optional<std::int64_t> mtime;
};

struct ListedChannelFolder {
  std::vector<ListedChannelEntry> entries;
  bool unlistable = false;  // the folder could not be listed; `error` says why
  int error = 0;
};

class ChannelFoldersListing {
 public:
  // Starts listing from the channel's root on `threads` threads; with none, each folder is
  // listed on the calling thread when it is asked for.
  ChannelFoldersListing(const std::filesystem::path& channel, unsigned threads);
  ChannelFoldersListing(const ChannelFoldersListing&) = delete;
  ChannelFoldersListing& operator=(const ChannelFoldersListing&) = delete;
  // Ends the threads after the folders they are listing.
  ~ChannelFoldersListing();

  // The folder `relative` ("" the root, "/" between names), once listed. Only for the root and
  // for folders listed as entered (see above) in a listed folder.
  const ListedChannelFolder& folder(const std::string& relative);

  // Whether the rebuild enters a folder of this name.
  static bool entered(const std::string& name);

 private:
  ListedChannelFolder list(const std::string& relative) const;
  void work();

  const std::filesystem::path channel_;
  const NoteFileTest is_note_;  // the notes' entries carry their modification time
  std::mutex mutex_;
  std::condition_variable listed_;
  std::condition_variable queued_;
  std::deque<std::string> queue_;  // folders to list, the last queued taken first
  std::unordered_map<std::string, ListedChannelFolder> done_;
  unsigned busy_ = 0;
  bool finished_ = false;  // every folder met is listed
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tavlen::index
