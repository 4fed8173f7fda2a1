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
// opened, SQLite's automatic checkpoint stays in place. Damage, met by the rebuild itself, by the
// whole-file check of `repair`, or by any statement since the last rebuild, sets the file aside;
// a new index is opened and rebuilt.
class ChannelIndexDb final : public vaults::IndexConnection {
 public:
  ChannelIndexDb(std::filesystem::path folder, OpenedIndex opened) : folder_(std::move(folder)) {
    take(std::move(opened));
  }
  std::expected<void, base::Failure> rebuild(const std::filesystem::path& folder) override {
    return rebuild_into(folder, nullptr, false);
  }
  std::expected<void, base::Failure> rebuild_naming(const std::filesystem::path& folder,
                                                    vaults::RebuiltNotes& notes) override {
    notes = {};
    return rebuild_into(folder, &notes, false);
  }
  std::expected<void, base::Failure> repair(const std::filesystem::path& folder) override {
    return rebuild_into(folder, nullptr, true);
  }
  bool take_damage_notice() override {
    if (!db_ || !db_->connection.damage_met() || damage_noticed_) return false;
    damage_noticed_ = true;
    return true;
  }
  index::IndexDb* index_db() noexcept override { return db_ ? &*db_ : nullptr; }
  base::Connection* database() noexcept override { return db_ ? &db_->connection : nullptr; }
  std::optional<vaults::IndexSetAside> take_set_aside() override {
    return std::exchange(set_aside_, std::nullopt);
  }

 private:
  void take(OpenedIndex opened) {
    db_.emplace(std::move(opened.db));
    damage_noticed_ = false;
    if (opened.set_aside) {
      set_aside_ = vaults::IndexSetAside{opened.set_aside->kept_as, opened.set_aside->history_lost};
    }
    if (auto started = LogCheckpointer::start(db_->connection)) checkpointer_ = std::move(*started);
  }
  // Closes both connections, sets the damaged file aside and opens a new index in its place;
  // false (logged) when that failed, and the channel has no index until it is opened again.
  bool replace_damaged(const std::string& damage) {
    checkpointer_.reset();
    db_.reset();
    auto reopened = reopen_index_after_damage(folder_, damage);
    if (!reopened) {
      index_log(LogLevel::Error, "[index] " + reopened.error());
      return false;
    }
    take(std::move(*reopened));
    return true;
  }
  std::expected<void, base::Failure> rebuild_into(const std::filesystem::path& folder,
                                                  vaults::RebuiltNotes* notes, bool check_first) {
    if (!db_) return std::unexpected(base::Failure(std::string(kIndexNotOpen)));
    std::optional<std::string> damage = db_->connection.damage_met();
    if (!damage && check_first) {
      if (auto checked = check_whole_index(db_->connection); !checked) {
        if (!checked.error().damaged()) return checked;
        damage = checked.error().text;
      }
    }
    if (damage && !replace_damaged(*damage)) {
      return std::unexpected(base::Failure(*damage, base::FailureKind::damaged));
    }
    auto done = rebuild_once(folder, notes);
    if (done || !done.error().damaged()) return done;
    if (!replace_damaged(done.error().text)) return done;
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
  bool damage_noticed_ = false;  // take_damage_notice answered for the open connection's damage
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
