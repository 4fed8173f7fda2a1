/*
 * Prepares what the channel benchmarks run on and measures the floor they are compared with. A
 * GeneratedChannel makes its own temporary folder, generates notes and writes them below it, then
 * removes the folder when it goes. The two bare insert functions share one table builder and one
 * row insert; they differ in whether the texts are already in memory or read from disk inside the
 * timed span.
 */
#include "support/bench_channel.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/sqlite.h"
#include "core/log.h"

namespace tavlen::bench {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void quiet_logging() {
  core::LogSettings quiet;
  quiet.to_stdout = false;
  core::init_logging(quiet);
}

std::filesystem::path make_temp_folder(const std::string& prefix) {
  // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string of
  // its own; afterwards it holds the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::size_t env_count(const char* name, std::size_t fallback) {
  // Text that does not begin with a number parses as 0, not as `fallback`; only an unset variable
  // gives the fallback.
  if (const char* text = std::getenv(name)) return std::strtoull(text, nullptr, 10);
  return fallback;
}

std::size_t note_count() { return env_count("TAVLEN_BENCH_NOTES", 50'000); }

GeneratedChannel::GeneratedChannel(const std::string& prefix, VaultShape shape) {
  temp = make_temp_folder(prefix);
  root = temp / "channel";
  // The note count replaces whatever the caller set in `shape.notes`, and it must be set before
  // the vault is generated.
  shape.notes = note_count();
  notes = generate_vault(shape);
  write_vault(root, notes);
  for (const auto& note : notes) paths.push_back(root / note.path);
}

GeneratedChannel::~GeneratedChannel() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(temp, ignored);
}

namespace {

// A new database at `file` holding the bare FTS5 table `t` (title, body) with the index's
// tokenizer and `options`, in WAL with synchronous NORMAL as the index runs.
base::Connection bare_fts_table(const std::filesystem::path& file, std::string_view options) {
  // A database left from an earlier run would already hold `t` and make the CREATE fail; a missing
  // file is no error here.
  std::filesystem::remove(file);
  auto db = base::Connection::open(file.string());
  if (!db) throw std::runtime_error(db.error());
  (void)db->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
  // `options` lands directly after the tokenizer's closing quote, so text that is not empty must
  // bring its own leading comma: ", prefix = '1 2 3'" gives "remove_diacritics 2', prefix = '1 2
  // 3')".
  const std::string create = "CREATE VIRTUAL TABLE t USING fts5(title, body, tokenize = 'unicode61 "
                             "remove_diacritics 2'" + std::string(options) + ")";
  if (auto made = db->exec(create.c_str()); !made) throw std::runtime_error(made.error().text);
  return std::move(*db);
}

// Calls prepare for each row, so whatever that costs counts in the timed seconds.
void bare_insert(base::Connection& db, const std::string& title, const std::string& body) {
  auto insert = db.prepare("INSERT INTO t (title, body) VALUES (?1, ?2)");
  if (auto done = insert->bind(1, title).bind(2, body).run(); !done) {
    throw std::runtime_error(done.error());
  }
}

}  // namespace

double bare_fts_insert(const std::filesystem::path& file, const std::vector<GeneratedNote>& notes,
                       std::string_view options) {
  base::Connection db = bare_fts_table(file, options);
  // The clock starts once the table exists and is read after COMMIT, so creating the table is left
  // out and the commit is counted.
  auto start = Clock::now();
  (void)db.exec("BEGIN");
  for (const auto& note : notes) bare_insert(db, note.title, note.text);
  (void)db.exec("COMMIT");
  return seconds_since(start);
}

double bare_fts_insert_files(const std::filesystem::path& file, const std::filesystem::path& root,
                             std::string_view options) {
  base::Connection db = bare_fts_table(file, options);
  // From here the folder walk and the file reads are timed together with the inserts.
  auto start = Clock::now();
  (void)db.exec("BEGIN");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".md") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The title is the file name without folder or extension: "a/b.md" is inserted as "b".
    bare_insert(db, entry.path().stem().string(), text);
  }
  (void)db.exec("COMMIT");
  return seconds_since(start);
}

}  // namespace tavlen::bench
