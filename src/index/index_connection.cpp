#include "index/index_connection.h"

#include <optional>
#include <system_error>
#include <utility>

#include "index/index_db.h"
#include "index/index_log.h"
#include "index/log_checkpointer.h"
#include "index/rebuild.h"
#include "platform/os_error.h"

namespace tavlen::index {
namespace {

// The channel's index database; `rebuild` walks the folder and brings the rows in line with it.
// Its log is checkpointed off the commits (LogCheckpointer); when the second connection cannot be
// opened, SQLite's automatic checkpoint stays in place. A rebuild that finds the file damaged
// sets it aside, opens a new index and rebuilds that.
class ChannelIndexDb final : public vaults::IndexConnection {
 public:
  ChannelIndexDb(std::filesystem::path folder, OpenedIndex opened) : folder_(std::move(folder)) {
    take(std::move(opened));
  }
  std::expected<void, base::Failure> rebuild(const std::filesystem::path& folder) override {
    return rebuild_into(folder, nullptr);
  }
  std::expected<void, base::Failure> rebuild_naming(const std::filesystem::path& folder,
                                                    vaults::RebuiltNotes& notes) override {
    notes = {};
    return rebuild_into(folder, &notes);
  }
  index::IndexDb* index_db() noexcept override { return db_ ? &*db_ : nullptr; }
  base::Connection* database() noexcept override { return db_ ? &db_->connection : nullptr; }
  std::optional<vaults::IndexSetAside> take_set_aside() override {
    return std::exchange(set_aside_, std::nullopt);
  }

 private:
  void take(OpenedIndex opened) {
    db_.emplace(std::move(opened.db));
    if (opened.set_aside) {
      set_aside_ = vaults::IndexSetAside{opened.set_aside->kept_as, opened.set_aside->history_lost};
    }
    if (auto started = LogCheckpointer::start(db_->connection)) checkpointer_ = std::move(*started);
  }
  std::expected<void, base::Failure> rebuild_into(const std::filesystem::path& folder,
                                                  vaults::RebuiltNotes* notes) {
    if (!db_) return std::unexpected(base::Failure(std::string(kIndexNotOpen)));
    auto done = rebuild_once(folder, notes);
    if (done || !done.error().damaged()) return done;
    // Both connections close before the file moves; the new index takes their place.
    checkpointer_.reset();
    db_.reset();
    auto reopened = reopen_index_after_damage(folder_, done.error().text);
    if (!reopened) {
      index_log(LogLevel::Error, "[index] " + reopened.error());
      return done;
    }
    take(std::move(*reopened));
    return rebuild_once(folder, notes);
  }
  std::expected<void, base::Failure> rebuild_once(const std::filesystem::path& folder,
                                                  vaults::RebuiltNotes* notes) {
    // The rebuild cuts its own log back after its commit, which a checkpoint under way would stop.
    if (checkpointer_) checkpointer_->hold();
    index::RebuildOptions options;
    options.notes = notes;
    auto done = index::rebuild(*db_, folder, options);
    if (checkpointer_) checkpointer_->release();
    return done;
  }

  std::filesystem::path folder_;
  std::optional<index::IndexDb> db_;
  std::optional<vaults::IndexSetAside> set_aside_;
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
  auto opened = index::open_index_setting_aside_damage(folder);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::make_unique<ChannelIndexDb>(folder, std::move(*opened));
}

}  // namespace tavlen::index
