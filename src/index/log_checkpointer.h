// Copies a channel index's write-ahead log back into the database on a thread of its own, so that
// no save waits for the copy and its two fsyncs (SQLite's automatic checkpoint runs inside the
// commit that crosses its threshold: one save in about fifty paid ≈10 ms for it).
//
// Installed as the connection's WAL hook in place of the automatic checkpoint: a commit that
// leaves `kCheckpointFrames` frames or more in the log wakes the thread, which runs a PASSIVE
// checkpoint on a connection of its own. PASSIVE never takes the writer's lock, so saves go on
// meanwhile; once everything is copied the next commit starts the log again from its beginning,
// as before. `hold()` stops waking the thread and waits for a checkpoint under way (the rebuild
// cuts its own log back after it commits); `release()` lets it run again.
//
// Locks: one mutex of its own around the wake and hold flags, never held while checkpointing.
// The hook runs on whichever thread commits on the connection, under the channel's lock.
#pragma once

#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <thread>

#include "base/failure.h"
#include "base/sqlite.h"

namespace tavlen::index {

// SQLite's own automatic checkpoint threshold.
inline constexpr int kCheckpointFrames = 1000;

class LogCheckpointer {
 public:
  // Opens a second connection on `db`'s file and installs the hook on `db`, which must outlive
  // this.
  static std::expected<std::unique_ptr<LogCheckpointer>, base::Failure> start(base::Connection& db);
  LogCheckpointer(const LogCheckpointer&) = delete;
  LogCheckpointer& operator=(const LogCheckpointer&) = delete;
  // Gives `db` SQLite's automatic checkpoint back, ends the thread after the checkpoint under way
  // and closes its connection.
  ~LogCheckpointer();

  void hold();
  void release();
  // Checkpoints done by the thread so far (for tests).
  int checkpoints() const;

 private:
  LogCheckpointer(base::Connection db, base::Connection& watched);
  static int on_commit(void* self, sqlite3* db, const char* name, int frames);
  void run();

  base::Connection own_;
  base::Connection& watched_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool due_ = false;
  bool busy_ = false;
  bool stopping_ = false;
  int holds_ = 0;
  int done_ = 0;
  std::thread thread_;
};

}  // namespace tavlen::index
