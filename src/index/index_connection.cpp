#include "index/index_connection.h"

#include <system_error>

#include "index/index_db.h"
#include "index/log_checkpointer.h"
#include "index/rebuild.h"
#include "platform/os_error.h"

namespace tavlen::index {
namespace {

// The channel's index database; `rebuild` walks the folder and brings the rows in line with it.
// Its log is checkpointed off the commits (LogCheckpointer); when the second connection cannot be
// opened, SQLite's automatic checkpoint stays in place.
class ChannelIndexDb final : public vaults::IndexConnection {
 public:
  explicit ChannelIndexDb(index::IndexDb db) : db_(std::move(db)) {
    if (auto started = LogCheckpointer::start(db_.connection)) checkpointer_ = std::move(*started);
  }
  std::expected<void, base::Failure> rebuild(const std::filesystem::path& folder) override {
    // The rebuild cuts its own log back after its commit, which a checkpoint under way would stop.
    if (checkpointer_) checkpointer_->hold();
    auto done = index::rebuild(db_, folder);
    if (checkpointer_) checkpointer_->release();
    return done;
  }
  index::IndexDb* index_db() noexcept override { return &db_; }
  base::Connection* database() noexcept override { return &db_.connection; }

 private:
  index::IndexDb db_;
  // Declared after the database: it ends first, so the index's own connection closes last and
  // takes the log away as SQLite does for the last connection.
  std::unique_ptr<LogCheckpointer> checkpointer_;
};

}  // namespace

std::expected<std::unique_ptr<vaults::IndexConnection>, std::string> open_index_connection(
    const std::filesystem::path& folder) {
  // Opening makes `.context` with its parents; a channel folder that is gone must not come back.
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected(error ? platform::os_error_text(error) : std::string("the channel's folder is not a folder"));
  }
  auto db = index::open_index(folder);
  if (!db) return std::unexpected(std::move(db.error()));
  return std::make_unique<ChannelIndexDb>(std::move(*db));
}

}  // namespace tavlen::index
