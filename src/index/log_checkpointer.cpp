#include "index/log_checkpointer.h"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace tavlen::index {

std::expected<std::unique_ptr<LogCheckpointer>, base::Failure> LogCheckpointer::start(base::Connection& db) {
  const char* file = sqlite3_db_filename(db.handle(), "main");
  if (file == nullptr || *file == '\0') return std::unexpected(base::Failure("the index has no file"));
  auto own = base::Connection::open(file);
  if (!own) return std::unexpected(own.error());
  // The log's frames are synced before the copy and the database after it, as on the index's own
  // connection.
  if (auto set = own->exec("PRAGMA synchronous = NORMAL"); !set) return std::unexpected(set.error());
  return std::unique_ptr<LogCheckpointer>(new LogCheckpointer(std::move(*own), db));
}

LogCheckpointer::LogCheckpointer(base::Connection own, base::Connection& watched)
    : own_(std::move(own)), watched_(watched) {
  thread_ = std::thread([this] { run(); });
  sqlite3_wal_hook(watched_.handle(), &LogCheckpointer::on_commit, this);
}

LogCheckpointer::~LogCheckpointer() {
  sqlite3_wal_autocheckpoint(watched_.handle(), kCheckpointFrames);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

int LogCheckpointer::on_commit(void* self, sqlite3*, const char*, int frames) {
  if (frames < kCheckpointFrames) return SQLITE_OK;
  auto* checkpointer = static_cast<LogCheckpointer*>(self);
  {
    std::lock_guard lock(checkpointer->mutex_);
    if (checkpointer->holds_ > 0) return SQLITE_OK;
    checkpointer->due_ = true;
  }
  checkpointer->wake_.notify_one();
  return SQLITE_OK;
}

void LogCheckpointer::hold() {
  std::unique_lock lock(mutex_);
  ++holds_;
  due_ = false;
  idle_.wait(lock, [this] { return !busy_; });
}

void LogCheckpointer::release() {
  std::lock_guard lock(mutex_);
  if (holds_ > 0) --holds_;
}

int LogCheckpointer::checkpoints() const {
  std::lock_guard lock(mutex_);
  return done_;
}

void LogCheckpointer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || due_; });
    if (stopping_) return;
    due_ = false;
    busy_ = true;
    lock.unlock();
    // A failure (the file gone, the disk full) leaves the frames in the log, where they stay
    // good; the next commit past the threshold tries again.
    int log_frames = 0;
    int copied = 0;
    (void)sqlite3_wal_checkpoint_v2(own_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_frames, &copied);
    lock.lock();
    busy_ = false;
    ++done_;
    idle_.notify_all();
  }
}

}  // namespace tavlen::index
