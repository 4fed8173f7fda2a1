// Reading and writing a 5 MB answer-shaped document (a listing of note records: strings, numbers,
// nested objects and lists) with the project's JSON layer, beside nlohmann::json doing the same
// work in the same run. Each benchmark times both sides per iteration and reports their
// milliseconds and the ratio ours / nlohmann (below 1: ours is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"

namespace {

using namespace tavlen;
using Clock = std::chrono::steady_clock;

// Filled by position in both document() and BM_ReadRecords, so the members must keep the order
// status, rating, done.
struct NoteProps {
  std::string status;
  std::int64_t rating = 0;
  bool done = false;
};

struct NoteRecord {
  std::string id;
  std::string path;
  std::optional<std::string> title;
  std::vector<std::string> tags;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  double score = 0;
  NoteProps props;
  std::vector<std::string> links;
};

struct Listing {
  std::vector<NoteRecord> notes;
  std::uint64_t total = 0;
  bool truncated = false;
};

}  // namespace

// A specialization has to be declared in a namespace that encloses tavlen::json, which is why the
// unnamed namespace closes above and opens again after the three descriptions.
template <>
struct tavlen::json::Describe<NoteProps> {
  static constexpr auto record = json::record<NoteProps>("NoteProps",
      field("status", &NoteProps::status),
      field("rating", &NoteProps::rating),
      field("done", &NoteProps::done));
};

template <>
struct tavlen::json::Describe<NoteRecord> {
  // The key names are shared with BM_ReadRecords, where the nlohmann side looks them up as plain
  // strings: a key renamed here has to be renamed there too.
  static constexpr auto record = json::record<NoteRecord>("NoteRecord",
      field("id", &NoteRecord::id),
      field("path", &NoteRecord::path),
      field("title", &NoteRecord::title),
      field("tags", &NoteRecord::tags),
      field("size", &NoteRecord::size),
      field("mtime", &NoteRecord::mtime),
      field("score", &NoteRecord::score),
      field("props", &NoteRecord::props),
      field("links", &NoteRecord::links));
};

template <>
struct tavlen::json::Describe<Listing> {
  static constexpr auto record = json::record<Listing>("Listing",
      field("notes", &Listing::notes),
      field("total", &Listing::total),
      field("truncated", &Listing::truncated));
};

namespace {

// Builds the text on the first call and keeps it for the rest of the run, so every benchmark works
// on the same bytes.
const std::string& document() {
  static const std::string text = [] {
    Listing listing;
    // The loop has no bound of its own; the size check at its end is the way out.
    for (std::uint64_t i = 0; ; ++i) {
      NoteRecord n;
      // `*` and `%` run left to right, so the tail is (i * 7919) % 100000: note 3 ends in 23757,
      // note 13 in 2947.
      n.id = "0b7c1e2a-" + std::to_string(100000 + i) + "-4f3a-9d1e-" + std::to_string(i * 7919 % 100000);
      n.path = "Projects/Area " + std::to_string(i % 37) + "/Notes on the topic n\xC3\xB8" + std::to_string(i) + ".md";
      // Quotes, a tab and a two-byte UTF-8 letter make the writers escape and the readers
      // unescape. Notes whose number divides by 5 get no title, so the empty optional is exercised
      // as well.
      if (i % 5) n.title = "A \"quoted\" title\twith escapes and caf\xC3\xA9 " + std::to_string(i);
      n.tags = {"work", "reading/" + std::to_string(i % 11), "2024"};
      // The remainder is taken before the sum, so sizes run from 1000 to at most 90999.
      n.size = 1000 + i * 37 % 90000;
      n.mtime = 1734200000000ull + i * 60000;
      n.score = 0.5 + static_cast<double>(i % 1000) / 1234.5;
      // The cast comes before the subtraction because i is unsigned: for i = 0 the rating is -2,
      // where unsigned arithmetic would wrap round to a huge number.
      n.props = {i % 3 ? "draft" : "done", static_cast<std::int64_t>(i % 5) - 2, i % 2 == 0};
      n.links = {"Index.md", "Projects/Area " + std::to_string((i + 1) % 37) + "/Other.md"};
      listing.notes.push_back(std::move(n));
      // Measuring means writing the whole listing, so it happens once per 1000 notes; doing it for
      // each note would make the building quadratic. The document therefore holds a multiple of
      // 1000 notes and at least 5,000,000 bytes.
      if (listing.notes.size() % 1000 == 0 && json::write_text(listing).size() >= 5'000'000) break;
    }
    // Set after the loop, so the size checks saw a total of 0 and the final text is a few bytes
    // longer than the one last measured.
    listing.total = listing.notes.size();
    return json::write_text(listing);
  }();
  return text;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Expects times summed over all iterations. The two milliseconds are divided by the iteration
// count; the ratio needs no division, since the count cancels out. The bytes are doubled because
// each iteration handles the document once per side.
void report(benchmark::State& state, Clock::duration ours, Clock::duration theirs) {
  double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ms(ours) / n;
  state.counters["nlohmann_ms"] = ms(theirs) / n;
  state.counters["ratio"] = ms(ours) / ms(theirs);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(document().size()) * 2);
}

// Runs both sides once per iteration, timing each.
template <class Ours, class Theirs>
void compare(benchmark::State& state, Ours ours, Theirs theirs) {
  Clock::duration ours_time{}, theirs_time{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto a = ours();
    auto t1 = Clock::now();
    auto b = theirs();
    auto t2 = Clock::now();
    // Both results live until the end of the loop body, after t2, so destroying them is charged to
    // neither side. DoNotOptimize keeps the compiler from dropping work whose result is not used.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    ours_time += t1 - t0, theirs_time += t2 - t1;
  }
  report(state, ours_time, theirs_time);
}

void BM_ReadValue(benchmark::State& state) {
  // Fetched before the timing starts, so that building the document on the first call is not
  // measured.
  const std::string& text = document();
  compare(state, [&] { return json::parse(text); }, [&] { return nlohmann::json::parse(text); });
}

// Our record reader straight from text, against nlohmann reading its value and pulling the same
// fields out of it.
void BM_ReadRecords(benchmark::State& state) {
  const std::string& text = document();
  compare(state, [&] { return json::read_text<Listing>(text); }, [&] {
    // Unlike the results that compare() holds, this value dies inside the timed lambda, so tearing
    // it down counts towards nlohmann's time.
    auto j = nlohmann::json::parse(text);
    std::vector<NoteRecord> notes;
    notes.reserve(j["notes"].size());
    for (const auto& e : j["notes"]) {
      NoteRecord n;
      n.id = e["id"].get<std::string>();
      n.path = e["path"].get<std::string>();
      // e is const, and nlohmann's const operator[] requires the key to exist. This line therefore
      // relies on our writer putting a null for an empty title instead of leaving the key out.
      if (!e["title"].is_null()) n.title = e["title"].get<std::string>();
      n.tags = e["tags"].get<std::vector<std::string>>();
      n.size = e["size"].get<std::uint64_t>();
      n.mtime = e["mtime"].get<std::uint64_t>();
      n.score = e["score"].get<double>();
      n.props = {e["props"]["status"].get<std::string>(), e["props"]["rating"].get<std::int64_t>(),
                 e["props"]["done"].get<bool>()};
      n.links = e["links"].get<std::vector<std::string>>();
      notes.push_back(std::move(n));
    }
    return notes;
  });
}

void BM_WriteValue(benchmark::State& state) {
  // Held by value, because the parse result is a temporary that is gone after this statement.
  // Parsing happens here, outside compare(), so that writing alone is timed.
  auto v = *json::parse(document());
  auto j = nlohmann::json::parse(document());
  compare(state, [&] { return json::write_compact(v); }, [&] { return j.dump(); });
}

// Ours writes from the typed structs through their descriptions, while nlohmann dumps its generic
// value, whose object keys it keeps sorted; the two texts differ in key order.
void BM_WriteRecords(benchmark::State& state) {
  auto listing = *json::read_text<Listing>(document());
  auto j = nlohmann::json::parse(document());
  compare(state, [&] { return json::write_text(listing); }, [&] { return j.dump(); });
}

void BM_WriteIndented(benchmark::State& state) {
  auto v = *json::parse(document());
  auto j = nlohmann::json::parse(document());
  compare(state, [&] { return json::write_text(v, json::Layout::indented); }, [&] { return j.dump(2); });
}

}  // namespace

// None of these sets a manual time, so the table's own time column covers both libraries together;
// the split is in the counters.
BENCHMARK(BM_ReadValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteIndented)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
