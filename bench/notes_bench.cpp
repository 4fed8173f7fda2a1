// The note layer on a generated channel of 50,000 notes in 2,000 folders: `list_tree` time and
// answer size beside a bare walk of the same folders (the ratio is what classification, sorting
// and the JSON cost), and `write_note` round trips per second over the serve door (durable and
// not), with a real index database behind it; one `note_hashes` call for 2,000 notes beside
// 2,000 `read_note` calls of the same notes. Medians of five runs.
//
// The 4 KB save: the latency of each of many durable `write_note` calls of a 4 KB note (with the
// expected hash, as the editor sends it) over the serve door, p50 and p99, beside baselines taking
// turns with it call by call: an HTTP echo of the same body by a bare Beast server, and the disk's
// floor, a bare write + fsync + rename + fsync of the folder of the same bytes in the channel. The
// note file writer is also timed alone, in-process, so that the index step's share shows: the save
// less the writer less the echo. The floor of that step is timed too: the bare FTS5 replace of the
// same text in a copy of the channel's full-text table (delete and insert of one row, one
// transaction, in the index's journal mode), which every save of a note's text has to pay.
//   TAVLEN_BENCH_SAVES  calls of each (default 1,000)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/sha256.h"
#include "base/sqlite.h"
#include "index/index_db.h"
#include "json/record.h"
#include "json/writer.h"
#include "notes/note_file_writer.h"
#include "notes/tree_listing.h"
#include "platform/walk.h"
#include "support/bench_channel.h"
#include "support/echo_server.h"
#include "support/serve_client.h"
#include "support/vault_generator.h"

namespace {

namespace fs = std::filesystem;
using namespace tavlen;

struct Channel {
  Channel() {
    bench::quiet_logging();
    root = bench::make_temp_folder("tavlen-notes-bench");
    bench::VaultShape shape;
    shape.mean_words = 120;
    auto notes = bench::generate_vault(shape);
    // 40 top folders of 50 folders each: 2,000 folders holding 25 notes apiece.
    for (std::size_t i = 0; i < notes.size(); ++i) {
      std::size_t folder = i % 2000;
      notes[i].path = "area-" + std::to_string(folder / 50) + "/topic-" + std::to_string(folder) +
                      "/note-" + std::to_string(i) + ".md";
    }
    bench::write_vault(root, notes);
    // The index as the program keeps it, every note indexed: the saves pay what they pay there.
    bench::register_opened_channel(app, root.string(), root);
    door = bench::open_bench_door(app);
  }
  ~Channel() {
    door.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  core::Managed app;
  std::unique_ptr<shell::ServeDoor> door;
};

Channel& channel() {
  static Channel made;
  return made;
}

void BM_ListTree(benchmark::State& state) {
  Channel& c = channel();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string answer = json::write_text(notes::list_vault_tree(c.root));
    bytes = answer.size();
    benchmark::DoNotOptimize(answer.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations());
}

void BM_BareWalk(benchmark::State& state) {
  Channel& c = channel();
  for (auto _ : state) {
    std::size_t entries = 0;
    platform::WalkOptions options;
    options.with_status = true;
    platform::walk_folder(c.root, options, [&](const platform::WalkEntry&) {
      ++entries;
      return platform::WalkStep::Continue;
    });
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations());
}

void write_round_trips(benchmark::State& state, bool durable) {
  Channel& c = channel();
  bench::ServeClient client(c.door->port());
  std::size_t n = 0;
  for (auto _ : state) {
    bench::Request request = client.request(
        "/ipc/write_note", c.door->token(), "application/json",
        std::string("{\"path\":\"area-1/topic-50/edited.md\",\"content\":\"# Edited\\n\\nsave ") +
            std::to_string(++n) + " [[note-7]] #tag\",\"durable\":" + (durable ? "true" : "false") + "}");
    bench::Response response = client.call(request);
    if (response.result() != bench::http::status::ok) {
      state.SkipWithError(response.body().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_WriteNoteOverServe(benchmark::State& state) { write_round_trips(state, false); }
void BM_WriteNoteOverServeDurable(benchmark::State& state) { write_round_trips(state, true); }

// ---- comparing the files of changes with what the sync wrote ----

// The channel-relative path of generated note `i`.
std::string note_path(std::size_t i) {
  std::size_t folder = i % 2000;
  return "area-" + std::to_string(folder / 50) + "/topic-" + std::to_string(folder) + "/note-" +
         std::to_string(i) + ".md";
}

constexpr std::size_t kHashBatch = 2000;

// One `note_hashes` call for 2,000 notes (each ~120 words, each in its own folder).
void BM_NoteHashes2000OverServe(benchmark::State& state) {
  Channel& c = channel();
  bench::ServeClient client(c.door->port());
  std::string body = "{\"paths\":[";
  for (std::size_t i = 0; i < kHashBatch; ++i) {
    if (i > 0) body += ',';
    json::append_string(body, note_path(i));
  }
  body += "]}";
  for (auto _ : state) {
    bench::Response response =
        client.call(client.request("/ipc/note_hashes", c.door->token(), "application/json", body));
    if (response.result() != bench::http::status::ok) {
      state.SkipWithError(response.body().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kHashBatch);
}

// The same 2,000 notes read one `read_note` call each: what one call per file would cost.
void BM_ReadNote2000OverServe(benchmark::State& state) {
  Channel& c = channel();
  bench::ServeClient client(c.door->port());
  for (auto _ : state) {
    for (std::size_t i = 0; i < kHashBatch; ++i) {
      std::string body = "{\"path\":";
      json::append_string(body, note_path(i));
      body += '}';
      bench::Response response =
          client.call(client.request("/ipc/read_note", c.door->token(), "application/json", std::move(body)));
      if (response.result() != bench::http::status::ok) {
        state.SkipWithError(response.body().c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kHashBatch);
}

// ---- the 4 KB durable save ----

// A 4 KB note of prose with a few links and tags; `n` makes each save's text its own.
std::string note_of_4kb(std::size_t n) {
  static constexpr const char* kWords[] = {"the", "notes", "channel", "index", "search", "folder", "saved",
                                           "editor", "keeps", "every", "word", "of", "a", "page", "linked"};
  std::string text = "# Edited " + std::to_string(n) + "\n\nSee [[note-7]] and [[note-8]] #tag #draft\n\n";
  for (std::size_t i = 0; text.size() < 4096; ++i) text += std::string(kWords[(i * 7 + n) % 15]) + (i % 12 == 11 ? "\n" : " ");
  text.resize(4096);
  return text;
}

std::string json_text(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

struct Latencies {
  std::vector<double> ms;
  double at(double fraction) const {
    if (ms.empty()) return 0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(fraction * sorted.size()))];
  }
};

// One way of making the same 4 KB durable, timed call by call; `once` answers false on a failure.
struct SaveWay {
  const char* name;
  std::function<bool(std::size_t)> once;
  Latencies latencies;
};

std::vector<SaveWay> save_ways;
const std::size_t kSaves = bench::env_count("TAVLEN_BENCH_SAVES", 1000);

// The five ways take turns call by call, so that each meets the disk as busy as the others do.
void BM_DurableSave4KB(benchmark::State& state) {
  Channel& c = channel();
  static bench::EchoServer echo;
  bench::ServeClient door_client(c.door->port());
  bench::ServeClient echo_client(echo.port());
  std::string last_saved;
  std::string last_written;
  const fs::path folder = c.root / "area-3";
  const std::string target = (folder / "floor.md").string();
  const std::string temporary = (folder / ".floor.tmp").string();
  // The full-text floor works on a copy of the channel's index: a commit on the index itself would
  // tell the door's connection that another one wrote, and make its saves look up every link.
  const fs::path copy = c.root.parent_path() / (c.root.filename().string() + "-fts-floor.sqlite");
  {
    auto index = base::Connection::open((c.root / ".context" / "index.sqlite").string());
    if (!index) return state.SkipWithError(index.error().text.c_str());
    auto into = index->prepare("VACUUM INTO ?1");
    if (!into || !into->bind(1, copy.string()).run()) return state.SkipWithError("could not copy the index");
  }
  struct Removed {
    fs::path path;
    ~Removed() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } removed{copy};
  auto fts = base::Connection::open(copy.string());
  if (!fts) return state.SkipWithError(fts.error().text.c_str());
  (void)fts->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
  std::int64_t fts_rowid = 0;
  {
    auto row = fts->prepare("SELECT rowid FROM notes WHERE path = 'area-3/topic-150/note-150.md'");
    if (!row || !row->step().value_or(false)) return state.SkipWithError("no note for the full-text floor");
    fts_rowid = row->column_int(0);
  }
  save_ways.clear();
  save_ways.push_back({"write_note over the serve door", [&](std::size_t i) {
    std::string content = note_of_4kb(i);
    std::string body = "{\"path\":\"area-2/topic-100/saved.md\",\"content\":" + json_text(content);
    if (!last_saved.empty()) body += ",\"expectedHash\":\"" + base::note_sha256_hex(last_saved) + "\"";
    body += ",\"durable\":true}";
    bench::Response response = door_client.call(
        door_client.request("/ipc/write_note", c.door->token(), "application/json", std::move(body)));
    last_saved = std::move(content);
    return response.result() == bench::http::status::ok && response.body() == "\"written\"";
  }, {}});
  save_ways.push_back({"the note file writer alone (in-process, no index step)", [&](std::size_t i) {
    std::string content = note_of_4kb(i);
    const std::string hash = base::note_sha256_hex(last_written);
    auto written = notes::write_note_file(c.root, "area-4/topic-160/direct.md", content,
                                          last_written.empty() ? std::nullopt : std::optional<std::string_view>(hash),
                                          true);
    last_written = std::move(content);
    return written && *written == notes::WriteOutcome::written;
  }, {}});
  save_ways.push_back({"HTTP echo of the same body", [&](std::size_t i) {
    std::string body = json_text(note_of_4kb(i));
    bench::Response response = echo_client.call(echo_client.request("/echo", "none", "application/json", body));
    return response.result() == bench::http::status::ok && response.body().size() == body.size();
  }, {}});
  save_ways.push_back({"the disk's floor: write+fsync+rename+fsync of the folder", [&](std::size_t i) {
    const std::string content = note_of_4kb(i);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) && ::fsync(fd) == 0;
    ::close(fd);
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    return ok;
  }, {}});
  save_ways.push_back({"the full-text floor: bare FTS5 replace of the text, committed", [&](std::size_t i) {
    auto transaction = base::Transaction::begin(*fts);
    if (!transaction) return false;
    auto remove = fts->prepare("DELETE FROM notes_fts WHERE rowid = ?1");
    if (!remove || !remove->bind(1, fts_rowid).run()) return false;
    auto insert = fts->prepare("INSERT INTO notes_fts (rowid, title, body) VALUES (?1, 'floor', ?2)");
    if (!insert || !insert->bind(1, fts_rowid).bind(2, note_of_4kb(i)).run()) return false;
    return transaction->commit().has_value();
  }, {}});
  for (auto _ : state) {
    for (std::size_t i = 0; i < kSaves; ++i) {
      for (SaveWay& way : save_ways) {
        const auto begin = bench::Clock::now();
        if (!way.once(i)) return state.SkipWithError(way.name);
        way.latencies.ms.push_back(bench::seconds_since(begin) * 1000);
      }
    }
  }
  state.counters["save_p50_ms"] = save_ways[0].latencies.at(0.50);
  state.counters["save_p99_ms"] = save_ways[0].latencies.at(0.99);
}

BENCHMARK(BM_ListTree)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_WriteNoteOverServe)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_WriteNoteOverServeDurable)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_NoteHashes2000OverServe)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ReadNote2000OverServe)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_DurableSave4KB)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto tree = reporter.medians.find("BM_ListTree");
  auto walk = reporter.medians.find("BM_BareWalk");
  if (tree != reporter.medians.end() && walk != reporter.medians.end() && walk->second > 0)
    std::printf("list_tree median %.1f ms, bare walk %.1f ms, list_tree/walk = %.2f\n", tree->second,
                walk->second, tree->second / walk->second);
  if (!save_ways.empty() && !save_ways[0].latencies.ms.empty()) {
    const Latencies& save = save_ways[0].latencies;
    std::printf("4 KB durable save, %zu calls of each, taking turns:\n", save.ms.size());
    for (const SaveWay& way : save_ways)
      std::printf("  %-58s p50 %6.2f ms  p99 %6.2f ms  save/this p50 %5.2f  p99 %5.2f\n", way.name,
                  way.latencies.at(0.5), way.latencies.at(0.99), save.at(0.5) / way.latencies.at(0.5),
                  save.at(0.99) / way.latencies.at(0.99));
  }
  benchmark::Shutdown();
  return 0;
}
