// The moves record `moved-folders.json` in the settings folder: where each folder that bring-in
// moved came from and went, written before the move, so that moving it back can trust it for a
// week. Also the folder id a move keeps, the name of the link a move leaves at the old place and
// the process-wide lock around every move and every update of the record.
//
// Every operation reads the file whole and, when it changes it, writes it whole through the
// atomic writer; callers hold `bring_in_move_lock` around each read-modify-write. A record that
// exists but cannot be read is never overwritten: the update read keeps it aside first.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "records/bring_in_records.h"

namespace tavlen::bring_in {

using records::MovedEntry;

// Seven days: an entry counts while it is younger.
inline constexpr std::uint64_t kMoveWindowSeconds = 604'800;

// The one lock of every bring-in move, move back and record update in this process.
std::mutex& bring_in_move_lock();

// The entries in file order; empty when the file is absent, unreadable or malformed. Changes nothing.
std::vector<MovedEntry> read_moves_record(const std::filesystem::path& record);

// The same for a read that is about to write the record: a file that exists but cannot be read or
// parsed is first renamed aside, never replacing, as "moved-folders.json.unreadable-<unix ms>"
// (then "-2", "-3" ...). Fails with the system's text when it cannot be kept aside.
std::expected<std::vector<MovedEntry>, std::string> read_moves_record_for_update(
    const std::filesystem::path& record);

// Writes the whole list, indented. Fails with the serialiser's or the writer's text; on failure
// the file keeps its old text.
std::expected<void, std::string> write_moves_record(const std::filesystem::path& record,
                                                    const std::vector<MovedEntry>& entries);

// Removes every entry equal to `entry` (paths compared by components); writes only when something
// was removed.
std::expected<void, std::string> drop_moves_entry(const std::filesystem::path& record,
                                                  const MovedEntry& entry);

// Equal in `at`, in `from` and `to` as paths and in `id` byte for byte.
bool same_moves_entry(const MovedEntry& a, const MovedEntry& b);

// The entry survives pruning at `now`: younger than a week and its `to` is still a folder
// with the entry's id.
bool is_live_move_entry(std::uint64_t now, const MovedEntry& entry);

// Whole Unix seconds now; 0 before 1970.
std::uint64_t unix_seconds_now();

// The entry's age at `now`; 0 for an entry from the future.
std::uint64_t move_entry_age(std::uint64_t now, const MovedEntry& entry);

// The id a rename on one disk keeps: "c" and the creation time of the entry itself (not followed
// when a link) in 100-nanosecond steps since 1601. Where the file system keeps no creation time,
// "i" and the device and inode numbers, which a rename keeps too. Fails with the system's text.
std::expected<std::string, std::string> folder_id(const std::filesystem::path& path);

// The path's parent made canonical (as given when it cannot be) with the last name put back; a
// path without a parent or a last name as given.
std::filesystem::path canonical_parent_path(const std::filesystem::path& path);

// The link a move leaves at `old_place`: its last name replaced by "{name} (moved to Tavlen)";
// none without a last name.
std::optional<std::filesystem::path> moved_link_name(const std::filesystem::path& old_place);

}  // namespace tavlen::bring_in
