// Matching links across channels at account scale: 50,000 listed notes in ten channels of two
// workspaces, and 20,000 raw targets (names, paths, addresses through a former channel name, and
// targets that reach nothing), matched from one source channel. `Rebuild` pays the note table's
// one-pass rebuild after a listing change before its matches; `Cached` matches against the kept
// table; `HashLookup` is the floor: a plain hash lookup of the same 20,000 keys in a map of the
// 50,000 note names.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/match_links_across.h"
#include "workspaces/channel_estate.h"

namespace {

using namespace tavlen;

constexpr std::size_t kChannels = 10;
constexpr std::size_t kNotesPerChannel = 5'000;
constexpr std::size_t kTargets = 20'000;

// Listings, targets and the hash map all build names here, so they agree exactly. The dash keeps
// channel 1, note 23 ("note 1-23") apart from channel 12, note 3 ("note 12-3").
std::string note_name(std::size_t channel, std::size_t note) {
  return "note " + std::to_string(channel) + "-" + std::to_string(note);
}

// Channels 0 to 4 go to workspace w1 and 5 to 9 to w2. The account and channel ids must match the
// literals that match_all() passes.
workspaces::ListedChannel listing(std::size_t channel) {
  workspaces::ListedChannel out;
  out.account_id = "account";
  out.workspace_id = channel < kChannels / 2 ? "w1" : "w2";
  out.workspace_name = channel < kChannels / 2 ? "Team" : "Home";
  out.channel_id = "c" + std::to_string(channel);
  out.channel_name = "Channel " + std::to_string(channel);
  out.former_names = {"Old " + std::to_string(channel)};
  for (std::size_t n = 0; n < kNotesPerChannel; ++n) {
    // Channel 3, note 57 gives "id-3-57", "folder 7/note 3-57.md", "note 3-57" and "note 3-57
    // draft.md".
    std::string name = note_name(channel, n);
    out.notes.push_back({"id-" + std::to_string(channel) + "-" + std::to_string(n),
                         "folder " + std::to_string(n % 50) + "/" + name + ".md",
                         name,
                         {name + " draft.md"}});
  }
  return out;
}

// Cycles through four kinds of target. For i = 0 to 3 they are "note 0-0", "folder 7/note 1-7",
// "Team/Old 2/note 2-14 draft" and "nowhere 3". Channel, note and kind all repeat after 5,000
// steps, so each target of the first three kinds occurs four times in the list, while every
// "nowhere" one is unique.
std::vector<std::string> targets() {
  std::vector<std::string> out;
  out.reserve(kTargets);
  for (std::size_t i = 0; i < kTargets; ++i) {
    std::size_t channel = i % kChannels;
    std::size_t note = (i * 7) % kNotesPerChannel;
    switch (i % 4) {
      case 0: out.push_back(note_name(channel, note)); break;
      // The folder number uses the same `% 50` as listing(); if the two drift apart, these paths
      // no longer name a listed note.
      case 1: out.push_back("folder " + std::to_string(note % 50) + "/" + note_name(channel, note)); break;
      case 2: out.push_back("Team/Old " + std::to_string(channel) + "/" + note_name(channel, note) + " draft"); break;
      default: out.push_back("nowhere " + std::to_string(i)); break;
    }
  }
  return out;
}

struct Estate {
  Estate() {
    for (std::size_t c = 0; c < kChannels; ++c) {
      workspaces::store_channel_listing(estate, listing(c), "/folders/c" + std::to_string(c));
    }
  }
  workspaces::ChannelEstate estate;
  // Built by the member initializer, before the constructor's body stores the listings, and so
  // outside the timed loops.
  std::vector<std::string> keys = targets();
};

// Matches every target as seen from channel c0 and counts those that reach a note. Returning the
// count gives callers something to hand to DoNotOptimize.
std::size_t match_all(Estate& fixture) {
  std::size_t found = 0;
  for (const std::string& target : fixture.keys) {
    found += index::match_links_across(fixture.estate, "account", "c0", target).has_value();
  }
  return found;
}

void BM_Rebuild(benchmark::State& state) {
  Estate fixture;
  // A copy of channel 3's listing that the loop alters and stores again. The title flips between
  // absent and "t", so each stored listing differs from the one before it.
  workspaces::ListedChannel changed = listing(3);
  for (auto _ : state) {
    // A changed listing forgets the account's table; the first match rebuilds it.
    changed.notes.back().title = changed.notes.back().title == std::nullopt ? std::optional<std::string>("t") : std::nullopt;
    workspaces::store_channel_listing(fixture.estate, changed, "/folders/c3");
    benchmark::DoNotOptimize(match_all(fixture));
  }
  state.counters["targets"] = static_cast<double>(kTargets);
  // The rate flag multiplies by the iterations and divides by the time, and the inversion turns
  // that into time per target. With 20,000 * 1e-6 = 0.02, an iteration of 10 ms gives 0.01 / 0.02
  // = 0.5 microseconds per target. Storing the listing is part of that time.
  state.counters["us_per_target"] = benchmark::Counter(
      static_cast<double>(kTargets) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

void BM_Cached(benchmark::State& state) {
  Estate fixture;
  // This first pass runs before the timing, so the loop does not pay for building the table; it
  // also supplies the found counter.
  std::size_t found = match_all(fixture);
  for (auto _ : state) benchmark::DoNotOptimize(match_all(fixture));
  state.counters["found"] = static_cast<double>(found);
  state.counters["us_per_target"] = benchmark::Counter(
      static_cast<double>(kTargets) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

void BM_HashLookup(benchmark::State& state) {
  std::unordered_map<std::string, std::pair<std::string, std::string>> by_name;
  for (std::size_t c = 0; c < kChannels; ++c) {
    for (std::size_t n = 0; n < kNotesPerChannel; ++n) {
      by_name.emplace(note_name(c, n), std::pair{"c" + std::to_string(c), "id"});
    }
  }
  const std::vector<std::string> keys = targets();
  for (auto _ : state) {
    std::size_t found = 0;
    // The map holds bare names, so just the first kind of target hits: 5,000 of the 20,000 lookups
    // succeed and the others measure misses.
    for (const std::string& key : keys) found += by_name.contains(key);
    benchmark::DoNotOptimize(found);
  }
  state.counters["us_per_target"] = benchmark::Counter(
      static_cast<double>(kTargets) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashLookup)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
