// The atlas at account scale: five listed open channels of 10,000 notes each in two workspaces,
// with 100,000 links (names of notes in the same channel, in another channel, and targets that reach
// nothing), every channel's index a real SQLite file. Measured through the command handlers:
// `atlas_open` to the first view (the sources read from the five indexes, the scope built and
// assembled), a view around a focus once assembled (p50/p99 of 200), a snapshot, and
// `atlas_notes_changed` after one saved note (p50/p99 of 200, with the next view's reassembly
// beside it). The baseline reads the same rows (every note's id and path, every link's raw target)
// with bare SQLite queries; the memory is the heap the account's atlas holds.
//
// Goals: first view under 2x the baseline; a view and one note's change each p99 <= 20 ms; the
// atlas <= 40 MB.
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "atlas/atlas_commands.h"
#include "core/call.h"
#include "core/state.h"
#include "index/index_db.h"
#include "support/bench_channel.h"
#include "support/serve_client.h"
#include "vaults/registry.h"
#include "workspaces/channel_estate.h"

namespace {

using namespace tavlen;
using bench::Clock;

constexpr std::size_t kChannels = 5;
constexpr std::size_t kNotesPerChannel = 10'000;
constexpr std::size_t kLinksPerNote = 2;  // 100,000 links in all
constexpr int kRounds = 200;

std::string note_id(std::size_t channel, std::size_t note) {
  return "n" + std::to_string(channel) + "-" + std::to_string(note);
}
std::string note_name(std::size_t channel, std::size_t note) {
  return "note " + std::to_string(channel) + "-" + std::to_string(note);
}
std::string note_path(std::size_t channel, std::size_t note) {
  return "folder " + std::to_string(note % 40) + "/sub " + std::to_string(note % 7) + "/" +
         note_name(channel, note) + ".md";
}

// The raw targets of one note: a note of its own channel, then one of the next channel or nothing.
std::vector<std::string> targets_of(std::size_t channel, std::size_t note, std::size_t salt = 0) {
  const std::size_t other = (note * 13 + 5 + salt) % kNotesPerChannel;
  std::vector<std::string> out{note_name(channel, (note * 7 + 1 + salt) % kNotesPerChannel)};
  out.push_back(note % 3 == 0 ? "nowhere " + std::to_string(note) : note_name((channel + 1) % kChannels, other));
  return out;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "atlas_bench: %s\n", what);
    std::exit(1);
  }
}

void insert_links(base::Connection& db, const std::string& id, const std::vector<std::string>& targets) {
  std::int64_t position = 0;
  for (const std::string& target : targets) {
    auto link = db.prepare("INSERT INTO links(src_note_id, dst_path_raw, link_text, position) VALUES (?1, ?2, ?2, ?3)");
    check(link.has_value(), "prepare");
    link->bind(1, id).bind(2, target).bind(3, position++);
    check(link->run().has_value(), "link row");
  }
}

void fill_index(base::Connection& db, std::size_t channel) {
  check(db.exec("BEGIN").has_value(), "begin");
  for (std::size_t n = 0; n < kNotesPerChannel; ++n) {
    auto note = db.prepare("INSERT INTO notes(id, path, title, mtime) VALUES (?1, ?2, ?3, 1)");
    check(note.has_value(), "prepare");
    note->bind(1, note_id(channel, n)).bind(2, note_path(channel, n)).bind(3, note_name(channel, n));
    check(note->run().has_value(), "note row");
  }
  for (std::size_t n = 0; n < kNotesPerChannel; ++n) insert_links(db, note_id(channel, n), targets_of(channel, n));
  check(db.exec("COMMIT").has_value(), "commit");
}

workspaces::ListedChannel listing(std::size_t channel) {
  workspaces::ListedChannel out;
  out.account_id = "account";
  out.workspace_id = channel < 3 ? "w1" : "w2";
  out.workspace_name = channel < 3 ? "Team" : "Home";
  out.channel_id = "c" + std::to_string(channel);
  out.channel_name = "Channel " + std::to_string(channel);
  for (std::size_t n = 0; n < kNotesPerChannel; ++n) {
    out.notes.push_back({note_id(channel, n), note_path(channel, n), std::nullopt, {}});
  }
  return out;
}

// Runs a handler on this thread and answers its answer.
core::Answer run(void (*handler)(core::Call, core::Managed&), core::Managed& app, const char* name,
                 std::string args) {
  std::optional<core::Answer> answer;
  core::Call call{name, core::Body::from_json(json::parse(args).value()),
                  core::Responder([&](core::Answer a) { answer = std::move(a); })};
  handler(std::move(call), app);
  if (answer && answer->kind != core::Answer::Kind::json) std::fprintf(stderr, "%s: %s\n", name, answer->data.c_str());
  check(answer && answer->kind == core::Answer::Kind::json, name);
  return *answer;
}

double ms_since(Clock::time_point start) { return bench::seconds_since(start) * 1000.0; }

std::pair<double, double> p50_p99(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

double heap_mb() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The same rows as the atlas reads them, with bare SQLite: each channel's notes, then its links
// with a raw target, in source order.
double bare_read_ms(const std::vector<std::filesystem::path>& files) {
  const Clock::time_point start = Clock::now();
  std::size_t rows = 0;
  for (const auto& file : files) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK, "bare open");
    for (const char* sql : {"SELECT id, path, title FROM notes",
                            "SELECT src_note_id, dst_path_raw FROM links WHERE dst_path_raw IS NOT NULL AND "
                            "dst_path_raw <> '' ORDER BY src_note_id, position"}) {
      sqlite3_stmt* statement = nullptr;
      check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK, "bare prepare");
      while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string a(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        std::string b(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        rows += a.size() > 0 && b.size() > 0;
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
  }
  check(rows == kChannels * kNotesPerChannel * (1 + kLinksPerNote), "bare rows");
  return ms_since(start);
}

}  // namespace

int main() {
  bench::quiet_logging();
  const std::filesystem::path temp = bench::make_temp_folder("atlas-bench");
  core::Managed app;
  std::vector<std::filesystem::path> files;
  std::vector<std::string> keys;
  std::vector<base::Connection*> databases;
  for (std::size_t c = 0; c < kChannels; ++c) {
    const std::filesystem::path root = temp / ("channel " + std::to_string(c));
    std::filesystem::create_directories(root);
    auto opened = index::open_index(root);
    check(opened.has_value(), "open index");
    fill_index(opened->connection, c);
    const std::string key = vaults::vault_key_for_folder(root).value();
    index::IndexDb* db = c == 0 ? bench::register_foreground(app, key, root, std::move(*opened))
                                : bench::register_background(app, key, root, std::move(*opened));
    databases.push_back(&db->connection);
    keys.push_back(key);
    files.push_back(root / ".context" / "index.sqlite");
    auto estate = workspaces::estate_state(app).estate.lock();
    workspaces::store_channel_listing(*estate, listing(c), key);
  }
  // The files are warm for both sides: the baseline once before it is measured.
  bare_read_ms(files);
  double bare = 1e300;
  for (int i = 0; i < 5; ++i) bare = std::min(bare, bare_read_ms(files));

  double first = 1e300;
  double heap = 0;
  for (int i = 0; i < 5; ++i) {
    run(atlas::atlas_close_command, app, "atlas_close", R"({"account":"account"})");
    const double before = heap_mb();
    const Clock::time_point start = Clock::now();
    run(atlas::atlas_open_command, app, "atlas_open", R"({"account":"account"})");
    run(atlas::atlas_view_command, app, "atlas_view", R"({"account":"account"})");
    first = std::min(first, ms_since(start));
    heap = heap_mb() - before;
  }

  std::vector<double> views;
  for (int i = 0; i < kRounds; ++i) {
    const std::size_t c = static_cast<std::size_t>(i) % kChannels;
    const std::string focus = i % 2 == 0 ? "c" + std::to_string(c)
                                         : "c" + std::to_string(c) + "/folder " + std::to_string(i % 40);
    const Clock::time_point start = Clock::now();
    run(atlas::atlas_view_command, app, "atlas_view", R"({"account":"account","focus":")" + focus + R"("})");
    views.push_back(ms_since(start));
  }

  double snapshot = 1e300;
  for (int i = 0; i < 5; ++i) {
    const Clock::time_point start = Clock::now();
    run(atlas::atlas_snapshot_command, app, "atlas_snapshot", R"({"account":"account"})");
    snapshot = std::min(snapshot, ms_since(start));
  }

  std::vector<double> changes;
  std::vector<double> next_views;
  for (int i = 0; i < kRounds; ++i) {
    const std::size_t n = static_cast<std::size_t>(i) * 37 % kNotesPerChannel;
    // One saved note of channel 1: its links' rows replaced as the index does on a save.
    base::Connection& db = *databases[1];
    {
      auto gone = db.prepare("DELETE FROM links WHERE src_note_id = ?1");
      check(gone.has_value(), "save prepare");
      gone->bind(1, note_id(1, n));
      check(gone->run().has_value(), "save delete");
    }
    insert_links(db, note_id(1, n), targets_of(1, n, static_cast<std::size_t>(i) + 1));
    const std::string args = R"({"account":"account","vault":")" + keys[1] + R"(","paths":[")" +
                             note_path(1, n) + R"("]})";
    Clock::time_point start = Clock::now();
    run(atlas::atlas_notes_changed_command, app, "atlas_notes_changed", args);
    changes.push_back(ms_since(start));
    start = Clock::now();
    run(atlas::atlas_view_command, app, "atlas_view", R"({"account":"account","focus":"c1"})");
    next_views.push_back(ms_since(start));
  }

  const auto [view50, view99] = p50_p99(views);
  const auto [change50, change99] = p50_p99(changes);
  const auto [next50, next99] = p50_p99(next_views);
  std::printf("atlas: %zu channels x %zu notes, %zu links\n", kChannels, kNotesPerChannel,
              kChannels * kNotesPerChannel * kLinksPerNote);
  std::printf("bare SQLite read of the same rows   %8.1f ms\n", bare);
  std::printf("atlas_open to the first view        %8.1f ms   first view / bare = %.2f (goal < 2)\n", first,
              first / bare);
  std::printf("atlas_view around a focus           p50 %6.2f ms  p99 %6.2f ms   p99 / 20 ms = %.2f\n", view50,
              view99, view99 / 20.0);
  std::printf("atlas_snapshot                      %8.1f ms\n", snapshot);
  std::printf("atlas_notes_changed, one saved note p50 %6.2f ms  p99 %6.2f ms   p99 / 20 ms = %.2f\n", change50,
              change99, change99 / 20.0);
  std::printf("the next view (reassembled)         p50 %6.2f ms  p99 %6.2f ms\n", next50, next99);
  std::printf("heap held by the account's atlas    %8.1f MB   / 40 MB = %.2f\n", heap, heap / 40.0);
  std::error_code ignored;
  std::filesystem::remove_all(temp, ignored);
  return 0;
}
