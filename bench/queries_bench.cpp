// The note queries on a generated channel of 50,000 notes (TAVLEN_BENCH_NOTES to change the count)
// whose first note has at least 1,000 backlinks, indexed with `index_notes`. Each row times, in the
// same run and on the same database:
//  - the command over the serve door (a keep-alive POST, the answer read whole),
//  - its body called in process on the channel's connection (no door, no JSON answer), and the
//    body with its JSON answer text written ("with JSON"),
//  - the bare SQL: the command's statements on a second connection, every row stepped and its
//    columns read as text, nothing else.
// Rows: `list_note_titles`, `get_backlinks` of the linked note, `list_base_notes` (medians), and
// `resolve_wikilink` over 1,000 names (titles, paths, link targets as written, names of no note;
// p50 and p99). The goal of each row is printed beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/sqlite.h"
#include "index/batch.h"
#include "index/index_db.h"
#include "index/note_queries.h"
#include "index/property_queries.h"
#include "json/record.h"
#include "json/writer.h"
#include "support/bench_channel.h"
#include "support/serve_client.h"
#include "support/spread.h"

namespace {

namespace fs = std::filesystem;
using namespace tavlen;
using bench::Clock;
using bench::Spread;
using bench::spread;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bench::VaultShape linked_shape() {
  bench::VaultShape shape;
  shape.hub_backlinks = 1000;
  return shape;
}

struct Channel : bench::GeneratedChannel {
  Channel() : GeneratedChannel("tavlen-queries-bench", linked_shape()) {
    bench::quiet_logging();
    auto opened = index::open_index(root);
    if (!opened) throw std::runtime_error(opened.error());
    auto outcome = index::index_notes(opened->connection, root, paths);
    if (!outcome) throw std::runtime_error(outcome.error());
    (void)opened->connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db = bench::register_foreground(app, root.string(), root, std::move(*opened));
    door = bench::open_bench_door(app);
    auto second = base::Connection::open((root / ".context" / "index.sqlite").string());
    if (!second) throw std::runtime_error(second.error());
    bare = std::make_unique<base::Connection>(std::move(*second));
  }
  ~Channel() {
    bare.reset();
    door.reset();
  }

  core::Managed app;
  index::IndexDb* db = nullptr;
  std::unique_ptr<shell::ServeDoor> door;
  std::unique_ptr<base::Connection> bare;
};

// Steps every row of `sql` (bound to `text` when given) and reads each column as text.
std::size_t bare_rows(base::Connection& db, const char* sql, const std::string* text = nullptr) {
  auto query = db.prepare(sql);
  if (!query) throw std::runtime_error(query.error());
  if (text) query->bind(1, *text);
  std::size_t rows = 0;
  for (;;) {
    auto row = query->step();
    if (!row) throw std::runtime_error(row.error());
    if (!*row) return rows;
    for (int c = 0; c < query->column_count(); ++c) benchmark::DoNotOptimize(query->column_text(c));
    ++rows;
  }
}

std::string only_text(base::Connection& db, const char* sql, const std::string& arg) {
  auto query = db.prepare(sql);
  if (!query) throw std::runtime_error(query.error());
  query->bind(1, arg);
  auto row = query->step();
  if (!row || !*row) throw std::runtime_error(std::string("no row for ") + sql);
  return query->column_text(0);
}

std::string name_body(const char* key, const std::string& value) {
  json::Writer w;
  w.begin_object();
  w.key(key);
  w.string(value);
  w.end_object();
  return w.take();
}


Spread timed(std::size_t runs, const std::function<void()>& once) {
  once();  // warm the page cache and the statement paths
  std::vector<double> ms;
  for (std::size_t i = 0; i < runs; ++i) {
    auto start = Clock::now();
    once();
    ms.push_back(ms_since(start));
  }
  return spread(std::move(ms));
}

struct Row {
  const char* name;
  const char* figure;
  double door = 0;
  double body = 0;
  double shaped = 0;
  double bare = 0;
  double goal = 0;
};

void print_rows(const std::vector<Row>& rows) {
  std::printf("\n%-35s %10s %10s %10s %10s %8s %9s\n", "query", "door ms", "body ms", "with JSON", "bare ms",
              "goal", "door/bare");
  for (const Row& row : rows) {
    std::printf("%-27s %-7s %10.2f %10.2f %10.2f %10.2f %8.1f %9.2f %s\n", row.name, row.figure, row.door,
                row.body, row.shaped, row.bare, row.goal, row.bare > 0 ? row.door / row.bare : 0.0, row.door <= row.goal ? "" : "  over the goal");
  }
}

// The names `resolve_wikilink` is asked for: titles, path suffixes, targets as the notes write them
// (aliases and headings included), other cases, and names no note has.
std::vector<std::string> wiki_names(const Channel& c) {
  std::mt19937_64 random(11);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::vector<std::string> names;
  for (std::size_t i = 0; names.size() < 1000; ++i) {
    const bench::GeneratedNote& note = c.notes[pick(c.notes.size())];
    switch (i % 5) {
      case 0: names.push_back(note.title); break;
      case 1: names.push_back(note.path.substr(0, note.path.size() - 3)); break;
      case 2: {
        std::size_t open = note.text.find("[[");
        std::size_t close = open == std::string::npos ? open : note.text.find("]]", open);
        if (close != std::string::npos) names.push_back(note.text.substr(open + 2, close - open - 2));
        break;
      }
      case 3: {
        std::string upper = note.title + ".MD";
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        names.push_back(upper);
        break;
      }
      default: names.push_back("Nobody Wrote " + std::to_string(i)); break;
    }
  }
  return names;
}

void BM_NoteQueries(benchmark::State& state) {
  Channel c;
  const std::string& token = c.door->token();
  // A call on a connection of its own, made now: the door drops a connection idle for 30 s, and the
  // in-process and bare runs between two door phases can take longer than that.
  auto over_door = [&](const std::string& command, std::string body) {
    auto client = std::make_shared<bench::ServeClient>(c.door->port());
    bench::Request request = client->request("/ipc/" + command, token, "application/json", std::move(body));
    return [client, request]() {
      bench::Response response = client->call(request);
      if (response.result() != bench::http::status::ok) throw std::runtime_error(response.body());
      benchmark::DoNotOptimize(response.body().data());
    };
  };
  base::Connection& bare = *c.bare;
  base::Connection& own = c.db->connection;
  std::vector<Row> rows;

  for (auto _ : state) {
    auto titles_door = timed(15, over_door("list_note_titles", "{}"));
    // The titles body writes its answer while it steps the rows: its two columns are one figure.
    auto titles_json = timed(15, [&] { benchmark::DoNotOptimize(index::read_note_titles_json(own)); });
    auto titles_bare = timed(15, [&] { bare_rows(bare, "SELECT id, path, title FROM notes ORDER BY title"); });
    rows.push_back({"list_note_titles", "median", titles_door.p50, titles_json.p50, titles_json.p50, titles_bare.p50, 60});

    const std::string hub = only_text(bare, "SELECT id FROM notes WHERE path = ?1", c.notes[0].path);
    const char* backlinks_sql =
        "SELECT n.id, n.path, n.title, l.link_text FROM links l JOIN notes n ON n.id = l.src_note_id "
        "WHERE l.dst_note_id = ?1 ORDER BY n.title";
    std::size_t backlinks = bare_rows(bare, backlinks_sql, &hub);
    auto links_door = timed(200, over_door("get_backlinks", name_body("noteId", hub)));
    auto links_body = timed(200, [&] { benchmark::DoNotOptimize(index::read_backlinks(own, hub)); });
    auto links_json = timed(200, [&] { benchmark::DoNotOptimize(index::backlinks_json(*index::read_backlinks(own, hub))); });
    auto links_bare = timed(200, [&] { bare_rows(bare, backlinks_sql, &hub); });
    rows.push_back({"get_backlinks", "median", links_door.p50, links_body.p50, links_json.p50, links_bare.p50, 5});
    state.counters["backlinks"] = static_cast<double>(backlinks);

    auto base_door = timed(7, over_door("list_base_notes", "{}"));
    auto base_body = timed(7, [&] { benchmark::DoNotOptimize(index::read_base_notes(own)); });
    auto base_json = timed(7, [&] { benchmark::DoNotOptimize(index::base_notes_json(*index::read_base_notes(own))); });
    auto base_bare = timed(7, [&] {
      bare_rows(bare, "SELECT src_note_id, dst_path_raw FROM links ORDER BY src_note_id, position");
      bare_rows(bare, "SELECT nt.note_id, t.name FROM note_tags nt JOIN tags t ON t.id = nt.tag_id ORDER BY t.name");
      bare_rows(bare, "SELECT id, path, frontmatter, mtime FROM notes ORDER BY path");
    });
    rows.push_back({"list_base_notes", "median", base_door.p50, base_body.p50, base_json.p50, base_bare.p50, 300});
    state.counters["titles_answer_bytes"] = static_cast<double>(index::read_note_titles_json(own)->size());
    state.counters["base_answer_bytes"] = static_cast<double>(index::base_notes_json(*index::read_base_notes(own)).size());

    std::vector<std::string> names = wiki_names(c);
    std::vector<double> door_ms, body_ms, shaped_ms, bare_ms, floor_ms;
    bench::ServeClient client(c.door->port());
    const bench::Request epoch_request = client.request("/ipc/get_vault_epoch", token);
    for (const std::string& name : names) {
      bench::Request request = client.request("/ipc/resolve_wikilink", token, "application/json", name_body("name", name));
      auto start = Clock::now();
      if (client.call(request).result() != bench::http::status::ok) throw std::runtime_error("resolve_wikilink failed");
      door_ms.push_back(ms_since(start));
      start = Clock::now();
      benchmark::DoNotOptimize(index::resolve_wikilink_name(own, name));
      body_ms.push_back(ms_since(start));
      start = Clock::now();
      benchmark::DoNotOptimize(json::write_text(*index::resolve_wikilink_name(own, name)));
      shaped_ms.push_back(ms_since(start));
      // The door's own round trip: a command that reads no database.
      start = Clock::now();
      if (client.call(epoch_request).result() != bench::http::status::ok) throw std::runtime_error("get_vault_epoch failed");
      floor_ms.push_back(ms_since(start));
      start = Clock::now();
      bare_rows(bare, "SELECT note_id, rel_path FROM note_former_paths");
      bare_rows(bare, "SELECT id, path, title FROM notes");
      bare_ms.push_back(ms_since(start));
    }
    Spread door = spread(door_ms), body = spread(body_ms), shaped = spread(shaped_ms), floor = spread(bare_ms);
    rows.push_back({"resolve_wikilink", "p50", door.p50, body.p50, shaped.p50, floor.p50, 2});
    rows.push_back({"resolve_wikilink", "p99", door.p99, body.p99, shaped.p99, floor.p99, 2});
    Spread trip = spread(floor_ms);
    rows.push_back({"door alone: get_vault_epoch", "p50", trip.p50, 0, 0, 0, 2});
    rows.push_back({"door alone: get_vault_epoch", "p99", trip.p99, 0, 0, 0, 2});
  }
  state.counters["notes"] = static_cast<double>(c.notes.size());
  print_rows(rows);
}
BENCHMARK(BM_NoteQueries)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
