// A channel's index file that cannot be used as it is: the test of what is in its place, and the
// move that sets a damaged file aside beside itself, never deleting it, so that a new index can
// be made from the notes. Only damage moves anything: a file that is busy, locked, on a full or
// failing disk, or not readable by this user stays where it is.
//
// Stateless; takes no lock. The caller holds the channel's index lock and has closed every
// connection to the file before moving it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tavlen::index {

// What stands at the index's path and at its `-wal` and `-shm`: the names (of those three) that
// are something other than a plain file or nothing (a folder, a link, a device). Fails with the
// system's text when a name cannot be examined (for example access denied), which is no damage.
std::expected<std::vector<std::filesystem::path>, std::string> index_entries_in_the_way(
    const std::filesystem::path& file);

// Moves `file` aside, without replacing anything, as `<file>.damaged-<unix ms>` (on a clash with
// "-2", "-3" … after it), and its `-wal` and `-shm`, those present, to that name with "-wal" and
// "-shm" after it, so the kept file opens with its own log. A link is moved as the link, its
// target untouched. When a log file cannot follow, the file is moved back and the move fails:
// a new index must never meet the old log. Answers the name the file was given.
std::expected<std::filesystem::path, std::string> set_aside_damaged_index(
    const std::filesystem::path& file);

// Moves one entry (a `-wal` or `-shm` that is not a plain file) aside the same way, as
// `<entry>.damaged-<unix ms>`. Answers its new name.
std::expected<std::filesystem::path, std::string> set_aside_entry(
    const std::filesystem::path& entry);

}  // namespace tavlen::index
