// Saving one note that holds many wiki-links: the save's index step (read, parse, upsert,
// re-resolution, commit) for a note of N links in a channel whose link keys are in place (as after
// its opening's rebuild), beside the same words without brackets in the same run (the floor).
// Half the links wait for a note, half find one. us_per_link stays flat from 50,000 to 200,000.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "index/batch.h"
#include "index/index_db.h"
#include "support/bench_channel.h"

namespace {

using namespace tavlen;
using bench::Clock;
using bench::seconds_since;

// "[[t0]] [[target]] [[t2]] ..." with `links` links; with `brackets` false the same words bare.
std::string linked_text(std::size_t links, bool brackets) {
  std::string text;
  for (std::size_t i = 0; i < links; ++i) {
    std::string word = i % 2 ? "target" : "t" + std::to_string(i);
    text += brackets ? "[[" + word + "]] " : word + " ";
  }
  return text;
}

struct Channel {
  Channel() : temp(bench::make_temp_folder("tavlen-links-bench")), root(temp / "channel") {
    bench::quiet_logging();
    std::filesystem::create_directories(root);
    auto opened = index::open_index(root);
    if (!opened) throw std::runtime_error(opened.error());
    db = std::make_unique<index::IndexDb>(std::move(*opened));
    save("target.md", "# Target\n[[t0]]\n");
  }
  ~Channel() {
    db.reset();
    std::error_code ignored;
    std::filesystem::remove_all(temp, ignored);
  }

  double save(const std::string& name, const std::string& text) {
    std::filesystem::path file = root / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    auto start = Clock::now();
    if (auto done = index::index_created_note(db->connection, root, file); !done)
      throw std::runtime_error(done.error());
    return seconds_since(start);
  }

  std::filesystem::path temp;
  std::filesystem::path root;
  std::unique_ptr<index::IndexDb> db;
};

void BM_SaveNoteWithLinks(benchmark::State& state) {
  const auto links = static_cast<std::size_t>(state.range(0));
  const std::string text = linked_text(links, true);
  const std::string plain = linked_text(links, false);
  double linked_seconds = 0;
  double plain_seconds = 0;
  for (auto _ : state) {
    Channel channel;
    linked_seconds = channel.save("links.md", text);
    state.SetIterationTime(linked_seconds);
    plain_seconds = channel.save("plain.md", plain);
  }
  state.counters["links"] = static_cast<double>(links);
  state.counters["MB"] = static_cast<double>(text.size()) / 1048576.0;
  state.counters["plain_s"] = plain_seconds;
  state.counters["us_per_link"] = linked_seconds * 1e6 / static_cast<double>(links);
  state.counters["plain_ratio"] = linked_seconds / plain_seconds;
}
BENCHMARK(BM_SaveNoteWithLinks)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
