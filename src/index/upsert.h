// Indexing one note: `upsert_note_file` brings the rows of one `.md` file up to date (its `notes`
// row, full-text row, tags and links; links are written unresolved, and links that are the ones
// stored, in the same order, keep their rows and answers). A file over 10 MiB is indexed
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
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/sqlite.h"
#include "index/parse.h"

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

// Rows of a pass held back to be written together: full-text rows, and the links of the notes.
// FTS5 writes out the rows it holds in memory as a new segment whenever a statement of the
// transaction sets a savepoint, which a write to `links` does while the link key triggers are on:
// notes indexed one after another then leave a tiny segment each, to be merged into the index
// later. Held back, a batch of notes makes one. The links go in after every note of the pass has
// its row, each with the answer the notes give its target when the link key tables can tell (see
// `answer_link_targets`), so that the re-resolution after the pass need not update them.
// Not thread-safe; the caller's transaction holds the rows it writes.
class HeldRows {
 public:
  // The full-text row of the note `id` (whose `notes` row is written), in place of its current one.
  void add(std::string id, std::string title, std::string body);
  // The links of the note `id`, whose stored links are deleted; in place of any held before.
  void add_links(const std::string& id, std::vector<ParsedLink> links);
  // Drops the links held for `id`: its stored links stand.
  void keep_stored_links(const std::string& id);
  bool empty() const { return rows_.empty() && links_.empty(); }
  std::size_t text_bytes() const { return bytes_; }

  // Inserts the links in the order they were given, then removes the notes' current full-text
  // rows and inserts the new ones in rowid order (FTS5 also writes out what it holds when rowids
  // go down); emptied either way. A failure is SQLite's; the caller undoes the rows written so far.
  std::expected<void, base::Failure> write(base::Connection& db);

 private:
  struct Row {
    std::string id;
    std::string title;
    std::string body;
    std::int64_t rowid = 0;
  };
  std::expected<void, base::Failure> write_links(base::Connection& db);
  std::vector<Row> rows_;
  std::vector<std::pair<std::string, std::vector<ParsedLink>>> links_;
  std::unordered_map<std::string, std::size_t> links_at_;  // position in `links_` by note id
  std::size_t bytes_ = 0;
};

// `upsert_note_file` that leaves the note's full-text row and links in `held` instead of writing
// them.
std::expected<UpsertOutcome, base::Failure> upsert_note_file(
    base::Connection& db, const std::filesystem::path& channel, const std::filesystem::path& file,
    std::optional<std::string> note_id, IndexTimings& timings, bool check_unchanged,
    HeldRows& held);

// The two halves of `upsert_note_file`, so that the reads and parses of many notes can run on
// other threads while one thread writes: `prepare_note_file` and `parse_prepared_note` touch no
// database and no shared state (thread-safe), `write_prepared_note` writes the rows on the
// caller's connection. Prepared then written, a note gets the same rows, outcome, failure and
// `read_failure_kind` as `upsert_note_file` gives it.
struct PreparedNote {
  std::filesystem::path file;
  std::string relative;
  std::string fallback_title;
  std::int64_t mtime = 0;
  std::uint64_t size = 0;
  bool title_only = false;  // over 10 MiB: never read
  std::string text;         // the file's text until it is parsed
  std::string hash;
  std::optional<ParsedNote> parsed;
  std::chrono::nanoseconds read_parse{0};  // from the start of the read to the end of the parse
  std::chrono::nanoseconds took{0};        // the whole preparation
};

struct PrepareFailure {
  base::Failure failure;
  std::optional<IoKind> kind;  // recorded as `read_failure_kind` when the failure is written
  std::filesystem::path file;
  std::chrono::nanoseconds took{0};
};

// Relative path, modification time and size; then, below the cap, the text and its hash.
std::expected<PreparedNote, PrepareFailure> prepare_note_file(const std::filesystem::path& channel,
                                                              const std::filesystem::path& file);

// Parses the text once (nothing for a title-only or already parsed note).
void parse_prepared_note(PreparedNote& note);

// The rest of `upsert_note_file`: the unchanged shortcut, the parse when it has not run yet, and
// the rows. A failure of the preparation is recorded and answered here, so that it lands in the
// caller's order.
std::expected<UpsertOutcome, base::Failure> write_prepared_note(
    base::Connection& db, std::expected<PreparedNote, PrepareFailure> prepared,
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
