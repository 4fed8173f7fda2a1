/*
 * Checks what stands at an index's three names and renames damaged entries to free names beside
 * them. Both moves share one search for a free name; the move of a whole index also demands free
 * log names, then takes the logs along and undoes its renames if one fails. Nothing is
 * overwritten, because each rename refuses an existing target.
 */
#include "index/damaged_index.h"

#include "base/clock.h"
#include "platform/links.h"
#include "platform/rename.h"

namespace tavlen::index {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLogSuffixes[] = {"-wal", "-shm"};

fs::path with_suffix(const fs::path& path, const std::string& suffix) {
  fs::path out = path;
  out += suffix;
  return out;
}

// A name that cannot be examined counts as not missing: as a candidate it is passed over, and as a
// log it is still moved, so a real failure shows up in the rename.
bool is_missing(const fs::path& path) {
  auto kind = platform::entry_kind(path, false);
  return kind && *kind == platform::EntryKind::Missing;
}

// The first free `<entry>.damaged-<ms>[-n]` whose log names are free too (when `with_logs`),
// moved to with a rename that never replaces.
std::expected<fs::path, std::string> move_to_free_name(const fs::path& entry, bool with_logs) {
  // Read once, so all tries share one stamp and differ only in the number after it.
  const std::string stamp = ".damaged-" + std::to_string(base::unix_ms_now());
  for (int n = 1; n <= 10000; ++n) {
    fs::path candidate = with_suffix(entry, n == 1 ? stamp : stamp + "-" + std::to_string(n));
    if (!is_missing(candidate)) continue;
    if (with_logs && !(is_missing(with_suffix(candidate, kLogSuffixes[0])) &&
                       is_missing(with_suffix(candidate, kLogSuffixes[1])))) {
      continue;
    }
    auto moved = platform::rename_no_replace(entry, candidate);
    if (moved) return candidate;
    // Another process may take the name between the test and the rename; that clash goes on to the
    // next number, while any other failure would repeat and ends the search.
    if (moved.error().kind != platform::RenameFailure::Exists) {
      return std::unexpected(moved.error().message);
    }
  }
  return std::unexpected(std::string("no free name beside it"));
}

}  // namespace

std::expected<std::vector<fs::path>, std::string> index_entries_in_the_way(const fs::path& file) {
  std::vector<fs::path> in_the_way;
  for (const fs::path& entry :
       {file, with_suffix(file, kLogSuffixes[0]), with_suffix(file, kLogSuffixes[1])}) {
    auto kind = platform::entry_kind(entry, false);
    if (!kind) return std::unexpected(kind.error());
    if (*kind != platform::EntryKind::Missing && *kind != platform::EntryKind::File) {
      in_the_way.push_back(entry);
    }
  }
  return in_the_way;
}

std::expected<fs::path, std::string> set_aside_entry(const fs::path& entry) {
  return move_to_free_name(entry, false);
}

std::expected<fs::path, std::string> set_aside_damaged_index(const fs::path& file) {
  // The main file goes first because its new name decides those of the logs: "x.db.damaged-5"
  // takes "x.db-wal" to "x.db.damaged-5-wal".
  auto kept = move_to_free_name(file, true);
  if (!kept) return kept;
  std::vector<std::pair<fs::path, fs::path>> moved_logs;
  for (const char* suffix : kLogSuffixes) {
    fs::path log = with_suffix(file, suffix);
    if (is_missing(log)) continue;
    fs::path target = with_suffix(*kept, suffix);
    auto moved = platform::rename_no_replace(log, target);
    if (!moved) {
      // Everything back where it was; what cannot go back stays under its new name, still kept.
      for (auto it = moved_logs.rbegin(); it != moved_logs.rend(); ++it) {
        (void)platform::rename_no_replace(it->second, it->first);
      }
      (void)platform::rename_no_replace(*kept, file);
      return std::unexpected("couldn't move " + log.filename().string() + " aside: " +
                             moved.error().message);
    }
    moved_logs.emplace_back(log, target);
  }
  return kept;
}

}  // namespace tavlen::index
