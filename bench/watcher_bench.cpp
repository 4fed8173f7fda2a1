// Outside changes through the whole watcher pipeline (inotify, the batching thread's 150 ms of
// quiet, classification, index batches of 128 under the channel's lock): the time from the last
// outside write to the index holding every changed note's new text, for 1, 100 and 10,000 edited
// notes of a channel of 10,000 notes. Beside it, the baseline: `index_notes` of the same paths
// called directly in the same batches, without the watcher.
//
// The outside-writes row: on a generated channel of TAVLEN_BENCH_NOTES notes (50,000 when not
// set), another process writes 10,000 new generated notes; the figure is the time from the end of
// its writes until the last of them is searchable (every one found by a full-text match). The
// baseline, measured in the same run on the same index before the watcher starts: `index_notes`
// of the same 10,000 notes called directly in batches of 128. Counters: the baseline, the ratio,
// the writer's own time and the time from its first write.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "app/parts.h"
#include "core/state.h"
#include "index/batch.h"
#include "index/index_db.h"
#include "index/search.h"
#include "support/bench_channel.h"
#include "vaults/channel_services.h"

namespace {

namespace fs = std::filesystem;
using namespace tavlen;
using Clock = std::chrono::steady_clock;

constexpr int kNotes = 10000;
// The watcher's batch size.
constexpr std::size_t kSlice = 128;

// `paths` cut into consecutive slices of at most `size`.
std::vector<std::vector<fs::path>> slices_of(const std::vector<fs::path>& paths, std::size_t size) {
  std::vector<std::vector<fs::path>> slices;
  for (std::size_t at = 0; at < paths.size(); at += size) {
    slices.emplace_back(paths.begin() + static_cast<std::ptrdiff_t>(at),
                        paths.begin() + static_cast<std::ptrdiff_t>(std::min(at + size, paths.size())));
  }
  return slices;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}


// A sink that drops what the channel emits.
class QuietSink final : public vaults::VaultEventSink {
 public:
  using VaultEventSink::VaultEventSink;
  void emit_files_changed(const std::string&, const std::vector<vaults::FileChange>&) override {}
  void emit_index_ready(const vaults::IndexReadyReport&) override {}
  void emit_index_set_aside(const vaults::IndexSetAsideReport&) override {}
  void emit_vault_folder_gone(const std::string&, const std::string&) override {}
};

fs::path note_path(const fs::path& root, int i) {
  return root / ("t" + std::to_string(i % 50)) / ("n" + std::to_string(i) + ".md");
}

void write_note(const fs::path& root, int i, const std::string& round) {
  std::ofstream(note_path(root, i), std::ios::binary | std::ios::trunc)
      << "# " << round << " " << i << "\n\nSee [[n" << (i + 1) % kNotes << "]] and #tag"
      << i % 20 << ".\n";
}

struct Channel {
  Channel() {
    bench::quiet_logging();
    root = bench::make_temp_folder("tavlen-watcher-bench");
    std::vector<fs::path> paths;
    for (int i = 0; i < kNotes; ++i) {
      fs::create_directories(note_path(root, i).parent_path());
      write_note(root, i, "r0");
      paths.push_back(note_path(root, i));
    }
    {
      auto db = index::open_index(root);
      if (!db || !index::index_notes(db->connection, root, paths)) std::exit(1);
    }
    auto started = vaults::start_vault_services(root, root.native(), sink);
    if (!started) std::exit(1);
    services = std::move(*started);
  }
  ~Channel() {
    services.watch.reset();
    services.services.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // How many notes have the title of `round`.
  long count_round(const std::string& round) {
    std::lock_guard hold(services.services->lock);
    auto query = services.services->connection->database()->prepare(
        "SELECT count(*) FROM notes WHERE substr(title, 1, length(?1)) = ?1");
    if (!query) return -1;
    query->bind(1, round + " ");
    auto row = query->step();
    return row && *row ? query->column_int(0) : -1;
  }

  fs::path root;
  std::shared_ptr<vaults::LockedVaultRegistry> registry =
      std::make_shared<vaults::LockedVaultRegistry>();
  std::shared_ptr<QuietSink> sink = std::make_shared<QuietSink>(registry);
  vaults::ServicesStarted services;
  int rounds = 0;
};

Channel& channel() {
  static Channel made;
  return made;
}

void BM_OutsideEditsUntilIndexed(benchmark::State& state) {
  Channel& c = channel();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const std::string round = "r" + std::to_string(++c.rounds);
    for (int i = 0; i < n; ++i) write_note(c.root, i, round);
    const Clock::time_point last_write = Clock::now();
    while (c.count_round(round) < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - last_write).count());
    // Let the watcher's late reports of this round go by before the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_DirectIndexBaseline(benchmark::State& state) {
  Channel& c = channel();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    const std::string round = "r" + std::to_string(++c.rounds);
    std::vector<fs::path> paths;
    {
      // The watcher must not index this round itself: its notes are written while it is held off
      // by the lock, and the round's own index calls come first.
      std::lock_guard hold(c.services.services->lock);
      for (int i = 0; i < n; ++i) {
        write_note(c.root, i, round);
        paths.push_back(note_path(c.root, i));
      }
      state.ResumeTiming();
      base::Connection& db = *c.services.services->connection->database();
      for (const auto& slice : slices_of(paths, kSlice)) {
        if (!index::index_notes(db, c.root, slice)) state.SkipWithError("index_notes failed");
      }
      state.PauseTiming();
    }
    // The watcher sees the round's writes afterwards (unchanged notes by then): let it finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(400 + n / 5));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- 10,000 notes written by another process, until the last one is searchable ----

constexpr std::size_t kOutsideNotes = 10000;
// A word no generated note holds, added to every outside note, and one only the last one holds.
constexpr const char* kStormWord = "zqstormmark";
constexpr const char* kLastWord = "zqlastwritten";

[[noreturn]] void fail(int line) {
  std::fprintf(stderr, "watcher_bench: the outside-writes set-up failed (line %d)\n", line);
  std::exit(1);
}

struct OutsideWrites {
  OutsideWrites() {
    bench::quiet_logging();
    temp = bench::make_temp_folder("tavlen-outside-writes-bench");
    root = temp / "channel";
    bench::VaultShape shape;
    shape.notes = bench::note_count() + kOutsideNotes;
    std::vector<bench::GeneratedNote> all = bench::generate_vault(shape);
    std::vector<bench::GeneratedNote> base(all.begin(), all.end() - kOutsideNotes);
    bench::write_vault(root, base);
    for (auto it = all.end() - kOutsideNotes; it != all.end(); ++it) {
      files.push_back(root / it->path);
      texts.push_back(it->text + "\n\n" + kStormWord + "\n");
    }
    texts.back() += std::string(kLastWord) + "\n";
    // The folders the outside notes need that the channel lacks, parents first.
    std::set<fs::path> needed;
    for (const fs::path& file : files) {
      for (fs::path folder = file.parent_path(); folder != root && !fs::exists(folder);
           folder = folder.parent_path()) {
        needed.insert(folder);
      }
    }
    new_folders.assign(needed.begin(), needed.end());

    auto db = index::open_index(root);
    if (!db) fail(205);
    std::vector<fs::path> paths;
    for (const auto& note : base) paths.push_back(root / note.path);
    for (const auto& slice : slices_of(paths, 5000)) {
      if (!index::index_notes(db->connection, root, slice)) fail(209);
    }
    base_notes = static_cast<long>(base.size());

    // The baseline, on the same index before the watcher runs: the notes written here, then
    // indexed directly in the watcher's batch size.
    std::vector<double> direct;
    for (int round = 0; round < 3; ++round) {
      write_in_child();
      const Clock::time_point start = Clock::now();
      for (const auto& slice : slices_of(files, kSlice)) {
        if (!index::index_notes(db->connection, root, slice)) fail(220);
      }
      direct.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      for (const auto& slice : slices_of(files, kSlice)) {
        if (!index::remove_indexed_paths(db->connection, root, slice)) fail(224);
      }
      if (!index::remove_indexed_paths(db->connection, root, new_folders)) fail(226);
      remove_outside_notes();
    }
    baseline_ms = median(direct);
  }

  ~OutsideWrites() {
    services.watch.reset();
    services.services.reset();
    std::error_code ec;
    fs::remove_all(temp, ec);
  }

  void start_watching() {
    if (services.services) return;
    auto started = vaults::start_vault_services(root, root.native(), sink);
    if (!started) {
      std::fprintf(stderr, "watcher_bench: %s\n", started.error().c_str());
      fail(242);
    }
    services = std::move(*started);
  }

  // Another process writes every outside note (folders made as needed) and ends; only calls that
  // are safe after a fork in a process with threads run in it.
  void write_in_child() {
    std::vector<std::string> names;
    for (const fs::path& folder : new_folders) names.push_back(folder.native());
    for (const fs::path& file : files) names.push_back(file.native());
    const std::size_t folders = new_folders.size();
    pid_t child = ::fork();
    if (child < 0) fail(254);
    if (child == 0) {
      for (std::size_t i = 0; i < folders; ++i) ::mkdir(names[i].c_str(), 0755);
      for (std::size_t i = 0; i < texts.size(); ++i) {
        int fd = ::open(names[folders + i].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) ::_exit(1);
        const std::string& text = texts[i];
        for (std::size_t done = 0; done < text.size();) {
          ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
          if (wrote <= 0) ::_exit(1);
          done += static_cast<std::size_t>(wrote);
        }
        ::close(fd);
      }
      ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fail(272);
    }
  }

  void remove_outside_notes() {
    for (const fs::path& file : files) ::unlink(file.c_str());
    for (auto it = new_folders.rbegin(); it != new_folders.rend(); ++it) ::rmdir(it->c_str());
  }

  // Under the channel's lock: how many notes the full-text index finds by `word`.
  long found(const char* word) {
    std::lock_guard hold(services.services->lock);
    auto query = services.services->connection->database()->prepare(
        "SELECT count(*) FROM notes_fts WHERE notes_fts MATCH ?1");
    if (!query) return -1;
    query->bind(1, word);
    auto row = query->step();
    return row && *row ? query->column_int(0) : -1;
  }

  fs::path temp;
  fs::path root;
  std::vector<fs::path> files;
  std::vector<std::string> texts;
  std::vector<fs::path> new_folders;
  long base_notes = 0;
  double baseline_ms = 0;
  std::shared_ptr<vaults::LockedVaultRegistry> registry =
      std::make_shared<vaults::LockedVaultRegistry>();
  std::shared_ptr<QuietSink> sink = std::make_shared<QuietSink>(registry);
  vaults::ServicesStarted services;
};

void BM_OutsideWritesUntilSearchable(benchmark::State& state) {
  static OutsideWrites c;
  c.start_watching();
  std::vector<double> writer_ms;
  std::vector<double> from_first_ms;
  std::vector<double> after_last_ms;
  for (auto _ : state) {
    const Clock::time_point first = Clock::now();
    c.write_in_child();
    const Clock::time_point last = Clock::now();
    while (c.found(kStormWord) < static_cast<long>(kOutsideNotes)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const Clock::time_point searchable = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(searchable - last).count());
    writer_ms.push_back(std::chrono::duration<double, std::milli>(last - first).count());
    from_first_ms.push_back(std::chrono::duration<double, std::milli>(searchable - first).count());
    after_last_ms.push_back(std::chrono::duration<double, std::milli>(searchable - last).count());
    {
      std::lock_guard hold(c.services.services->lock);
      auto hits = index::search_note_text(*c.services.services->connection->database(), kLastWord);
      if (!hits || hits->size() != 1 || c.root / hits->front().path != c.files.back()) {
        state.SkipWithError("the last note written is not the one search finds");
        break;
      }
    }
    // The next round starts from the same channel: the outside notes gone from disk and index.
    c.remove_outside_notes();
    while (c.found(kStormWord) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  const double figure = median(after_last_ms);
  state.counters["notes"] = static_cast<double>(c.base_notes);
  state.counters["last_searchable_ms"] = figure;
  state.counters["baseline_ms"] = c.baseline_ms;
  state.counters["ratio"] = c.baseline_ms > 0 ? figure / c.baseline_ms : 0;
  state.counters["writer_ms"] = median(writer_ms);
  state.counters["from_first_write_ms"] = median(from_first_ms);
}

}  // namespace

BENCHMARK(BM_OutsideEditsUntilIndexed)
    ->Arg(1)->Iterations(20)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutsideEditsUntilIndexed)
    ->Arg(100)->Iterations(10)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutsideEditsUntilIndexed)
    ->Arg(10000)->Iterations(3)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectIndexBaseline)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectIndexBaseline)->Arg(100)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectIndexBaseline)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_OutsideWritesUntilSearchable)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The channel's parts (its index and its watcher), as the application installs them.
  tavlen::app::install_parts();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
