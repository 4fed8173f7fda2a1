// Indexing one note: `upsert_note_file` brings the rows of one `.md` file up to date (its `notes`
// row, full-text row, tags and links; links are written unresolved). A file over 10 MiB is indexed
// by its title only; with `check_unchanged` a file whose path and SHA-256 match the stored row only
// has its modification time refreshed.
//
// Opens no transaction and takes no lock: the caller holds the channel's index lock and has a
// transaction open, and decides what a failure means for the rows already written.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite.h"

namespace tavlen::index {

// The kinds of I/O failure a file read can meet.
enum class IoKind { NotFound, PermissionDenied, InvalidData, Other, IsADirectory, Interrupted };

// "NotFound", "PermissionDenied", ...
const char* io_kind_name(IoKind kind);
IoKind io_kind_for_errno(int error_number);

// Timings of one index batch; upsert_note_file adds to it, its caller owns it.
struct IndexTimings {
  std::string slowest_path;  // absolute path of the slowest call so far (lossy text)
  std::chrono::nanoseconds read_parse{0};
  std::chrono::nanoseconds sql{0};
  std::chrono::nanoseconds links{0};   // set by the batch
  std::chrono::nanoseconds commit{0};  // set by the batch
  std::chrono::nanoseconds slowest{0};
  std::optional<IoKind> read_failure_kind;  // never cleared here
};

inline constexpr std::uint64_t kTitleOnlyAbove = 10'485'760;  // 10 MiB

struct UpsertOutcome {
  bool unchanged = false;  // only the modification time may have been refreshed
  std::string id;          // the note id written (empty when unchanged)
};

std::expected<UpsertOutcome, base::Failure> upsert_note_file(
    base::Connection& db, const std::filesystem::path& channel, const std::filesystem::path& file,
    std::optional<std::string> note_id, IndexTimings& timings, bool check_unchanged);

// "SELECT id FROM tags WHERE name = ?1"; no row fails with "Query returned no rows".
std::expected<std::int64_t, base::Failure> find_tag_id(base::Connection& db,
                                                       const std::string& name);

// True when the target's file extension (after its last "/" and last ".", a leading "." is no
// extension; ASCII case ignored) is one of the 40 attachment extensions. Embeds of those are not
// stored as links.
bool is_attachment_extension(std::string_view target);

// A new hyphenated lower-case UUID version 4.
std::expected<std::string, std::string> new_note_id();

}  // namespace tavlen::index
