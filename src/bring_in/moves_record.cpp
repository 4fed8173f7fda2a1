#include "bring_in/moves_record.h"

#include <chrono>

#include "base/atomic_writer.h"
#include "base/clock.h"
#include "base/whole_file.h"
#include "bring_in/path_forms.h"
#include "platform/entry_identity.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/rename.h"
#include "platform/utf8.h"
#include "vaults/channel_paths.h"

namespace tavlen::bring_in {

namespace {

struct RecordText {
  enum class State { missing, unreadable, read } state;
  std::vector<MovedEntry> entries;
};

RecordText read_record_text(const std::filesystem::path& record) {
  auto bytes = base::read_whole_file(record);
  if (!bytes) {
    return {bytes.error().kind == base::FileReadFailure::Kind::missing ? RecordText::State::missing
                                                                       : RecordText::State::unreadable,
            {}};
  }
  auto parsed = records::read_moved_record(*bytes);
  if (!parsed) return {RecordText::State::unreadable, {}};
  return {RecordText::State::read, std::move(parsed->moves)};
}

}  // namespace

std::mutex& bring_in_move_lock() {
  static std::mutex lock;
  return lock;
}

std::vector<MovedEntry> read_moves_record(const std::filesystem::path& record) {
  return read_record_text(record).entries;
}

std::expected<std::vector<MovedEntry>, std::string> read_moves_record_for_update(
    const std::filesystem::path& record) {
  RecordText text = read_record_text(record);
  if (text.state != RecordText::State::unreadable) return std::move(text.entries);
  const std::string stem = record.filename().native() + ".unreadable-" + std::to_string(base::unix_ms_now());
  std::string failure;
  for (int n = 1; n <= 1000; ++n) {
    auto moved = platform::rename_no_replace(
        record, record.parent_path() / (n == 1 ? stem : stem + "-" + std::to_string(n)));
    if (moved) return std::vector<MovedEntry>{};
    failure = moved.error().message;
    if (moved.error().kind != platform::RenameFailure::Exists) break;
  }
  return std::unexpected("the unreadable record could not be kept aside (" + failure + ")");
}

std::expected<void, std::string> write_moves_record(const std::filesystem::path& record,
                                                    const std::vector<MovedEntry>& entries) {
  for (const MovedEntry& entry : entries) {
    if (!platform::is_valid_utf8(entry.from) || !platform::is_valid_utf8(entry.to) ||
        !platform::is_valid_utf8(entry.id)) {
      return std::unexpected(std::string("a path of the record is not valid UTF-8"));
    }
  }
  return base::write_file_atomically(record, records::write_moved_record({entries}));
}

bool same_moves_entry(const MovedEntry& a, const MovedEntry& b) {
  return a.at == b.at && vaults::same_components(a.from, b.from) && vaults::same_components(a.to, b.to) && a.id == b.id;
}

std::expected<void, std::string> drop_moves_entry(const std::filesystem::path& record,
                                                  const MovedEntry& entry) {
  std::vector<MovedEntry> entries = read_moves_record(record);
  const auto removed = std::erase_if(entries, [&](const MovedEntry& e) { return same_moves_entry(e, entry); });
  if (removed == 0) return {};
  return write_moves_record(record, entries);
}

std::uint64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

std::uint64_t move_entry_age(std::uint64_t now, const MovedEntry& entry) {
  return now >= entry.at ? now - entry.at : 0;
}

bool is_live_move_entry(std::uint64_t now, const MovedEntry& entry) {
  if (move_entry_age(now, entry) >= kMoveWindowSeconds) return false;
  auto followed = platform::entry_kind(entry.to, true);
  if (!followed || *followed != platform::EntryKind::Folder) return false;
  auto id = folder_id(entry.to);
  return id && *id == entry.id;
}

std::expected<std::string, std::string> folder_id(const std::filesystem::path& path) {
  auto identity = platform::entry_identity(path);
  if (!identity) return std::unexpected(std::move(identity.error()));
  if (const auto& born = identity->born) {
    // 1601-01-01 lies 11,644,473,600 seconds before 1970-01-01.
    const std::int64_t seconds = born->seconds + 11'644'473'600LL;
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds) * 10'000'000ULL + born->nanoseconds / 100;
    return "c" + std::to_string(ticks);
  }
  return "i" + std::to_string(identity->device) + "-" + std::to_string(identity->inode);
}

std::filesystem::path canonical_parent_path(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == ".." || !has_parent(path)) return path;
  return canonical_or_given(path.parent_path()) / name;
}

std::optional<std::filesystem::path> moved_link_name(const std::filesystem::path& old_place) {
  const std::filesystem::path name = old_place.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return old_place.parent_path() / (platform::path_text_lossy(name) + " (moved to Tavlen)");
}

}  // namespace tavlen::bring_in
