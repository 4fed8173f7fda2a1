// Set-up shared by the benchmarks that run on a generated channel: quiet logging, a temporary
// folder, the note count (TAVLEN_BENCH_NOTES), the channel written to disk, and the FTS5 floor
// (the same texts into a bare FTS5 table with the index's tokenizer and settings).
//
// Thread-compatible: no shared state beyond the process-wide logging settings.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/vault_generator.h"

namespace tavlen::bench {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start);

// Sends the process's log lines nowhere but the log file (no standard output).
void quiet_logging();

// A fresh folder named `<prefix>-XXXXXX` in the system's temporary folder; throws
// std::runtime_error when it cannot be made.
std::filesystem::path make_temp_folder(const std::string& prefix);

// The number in the environment variable `name`, or `fallback` when it is not set.
std::size_t env_count(const char* name, std::size_t fallback);

// TAVLEN_BENCH_NOTES, 50,000 when not set.
std::size_t note_count();

// A generated vault of `note_count()` notes of `shape` written to `<temp>/channel`; the temporary
// folder is removed on destruction (members of a derived type, such as an open index, go first).
struct GeneratedChannel {
  explicit GeneratedChannel(const std::string& prefix, VaultShape shape = {});
  ~GeneratedChannel();
  GeneratedChannel(const GeneratedChannel&) = delete;
  GeneratedChannel& operator=(const GeneratedChannel&) = delete;

  std::filesystem::path temp;
  std::filesystem::path root;
  std::vector<GeneratedNote> notes;
  std::vector<std::filesystem::path> paths;  // root / note.path, in the order of `notes`
};

// Inserts every note's title and text into a bare FTS5 table in a new database at `file` (one
// transaction); answers the seconds the inserts took. `options` are more of the table's options
// (", prefix = '1 2 3'"). Throws std::runtime_error on a failure.
double bare_fts_insert(const std::filesystem::path& file, const std::vector<GeneratedNote>& notes,
                       std::string_view options = "");

// The same bare insert of every `.md` file below `root` (its name as the title, its bytes as the
// body), each file read from disk as it is inserted, none held after its insert.
double bare_fts_insert_files(const std::filesystem::path& file, const std::filesystem::path& root,
                             std::string_view options = "");

}  // namespace tavlen::bench
