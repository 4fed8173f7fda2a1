// A real channel for the health tests: a temporary folder with its own index database, files
// written into it, and notes-table rows placed beside them with the file's own second.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/index_fixture.h"

namespace tavlen::health::fixture {

class HealthChannel : public index::testing::ChannelTest {
 public:
  using ChannelTest::exec;

  std::filesystem::path file(const std::string& relative, const std::string& bytes) {
    return channel.write(relative, bytes);
  }
  // Writes the note and gives it a notes row whose mtime is the file's second.
  void note(const std::string& id, const std::string& relative, const std::string& bytes,
            const std::string& title = "") {
    auto path = file(relative, bytes);
    auto written = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(path));
    row(id, relative, title, std::chrono::floor<std::chrono::seconds>(written).time_since_epoch().count());
  }
  void row(const std::string& id, const std::string& relative, const std::string& title, long long mtime) {
    exec("INSERT INTO notes (id, path, title, mtime) VALUES ('" + id + "', '" + relative + "', '" + title +
         "', " + std::to_string(mtime) + ")");
  }
  // `count` stored updates of `bytes` bytes each for the document.
  void history(const std::string& doc, int count, int bytes) {
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
         ") INSERT INTO yjs_updates (doc_id, \"update\") SELECT '" + doc + "', zeroblob(" +
         std::to_string(bytes) + ") FROM n");
  }
};

// Sets the last-write time of `path` to `ns` nanoseconds after 1970 (before it when negative).
inline void set_write_time(const std::filesystem::path& path, std::int64_t ns) {
  auto at = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(ns));
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(at));
}

}  // namespace tavlen::health::fixture
