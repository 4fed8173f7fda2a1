// A real channel for index tests: a fresh temporary folder with its own `.context/index.sqlite`,
// helpers to write and index notes in it, and one-value queries against the database.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "index/batch.h"
#include "index/index_db.h"
#include "index/index_log.h"
#include "support/file_text.h"

namespace tavlen::index::testing {

class TempChannel {
 public:
  TempChannel() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavlen-index-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    root_ = made;
  }
  ~TempChannel() {
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  TempChannel(const TempChannel&) = delete;
  TempChannel& operator=(const TempChannel&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(const std::string& relative) const { return root_ / relative; }

  std::filesystem::path write(const std::string& relative, const std::string& text) const {
    tavlen::testing::write_text(root_ / relative, text);
    return root_ / relative;
  }

 private:
  std::filesystem::path root_;
};

// Collects the index's log lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    set_index_log_sink([this](LogLevel level, std::string_view message) {
      lines.emplace_back(level, std::string(message));
    });
  }
  ~LogCapture() { set_index_log_sink({}); }
  bool contains(LogLevel level, const std::string& text) const {
    for (const auto& [l, m] : lines) {
      if (l == level && m == text) return true;
    }
    return false;
  }
  std::vector<std::pair<LogLevel, std::string>> lines;
};

// Every row of a query with text columns joined by "|" (NULL shown as "NULL").
inline std::vector<std::string> rows(base::Connection& db, const std::string& sql) {
  std::vector<std::string> out;
  auto query = db.prepare(sql);
  EXPECT_TRUE(query.has_value()) << (query ? "" : query.error().text);
  if (!query) return out;
  for (;;) {
    auto row = query->step();
    EXPECT_TRUE(row.has_value()) << (row ? "" : row.error().text);
    if (!row || !*row) break;
    std::string line;
    for (int c = 0; c < query->column_count(); ++c) {
      if (c) line += "|";
      line += query->is_null(c) ? std::string("NULL") : query->column_text(c);
    }
    out.push_back(line);
  }
  return out;
}

inline std::string value(base::Connection& db, const std::string& sql) {
  auto all = rows(db, sql);
  return all.empty() ? std::string("<no row>") : all.front();
}

// A test with a fresh channel and its open index.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_index(channel.root());
    ASSERT_TRUE(opened) << opened.error();
    db = std::make_unique<IndexDb>(std::move(*opened));
  }
  base::Connection& c() { return db->connection; }
  // Runs statements that must succeed, to put rows where a case needs them.
  void exec(const std::string& sql) {
    auto done = c().exec(sql.c_str());
    ASSERT_TRUE(done) << done.error().text;
  }
  // Writes the notes (path, text) into the channel and indexes them in one batch.
  void index(const std::vector<std::pair<std::string, std::string>>& notes) {
    std::vector<std::filesystem::path> paths;
    for (const auto& [path, text] : notes) paths.push_back(channel.write(path, text));
    auto done = index_notes(c(), channel.root(), paths);
    ASSERT_TRUE(done) << done.error().text;
    ASSERT_TRUE(done->failed.empty()) << done->failed.front().message;
  }

  TempChannel channel;
  std::unique_ptr<IndexDb> db;
};

}  // namespace tavlen::index::testing
