#include "core/log.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "core/log_scrub.h"
#include "support/log_capture.h"

namespace tavlen::core {
namespace {

using namespace std::chrono;
using testing::LogCapture;

bool digits(std::string_view text, std::size_t& at, std::size_t min, std::size_t max) {
  std::size_t start = at;
  while (at < text.size() && at - start < max && text[at] >= '0' && text[at] <= '9') ++at;
  return at - start >= min;
}

bool literal(std::string_view text, std::size_t& at, std::string_view word) {
  if (text.substr(at, word.size()) != word) return false;
  at += word.size();
  return true;
}

// Where the message starts after "[YYYY-MM-DD H:MM:SS.f +00:00:00][LEVEL] [source] ", or npos
// when the line does not begin that way.
std::size_t message_start(std::string_view line) {
  std::size_t at = 0;
  bool time = literal(line, at, "[") && digits(line, at, 4, 4) && literal(line, at, "-") &&
              digits(line, at, 2, 2) && literal(line, at, "-") && digits(line, at, 2, 2) &&
              literal(line, at, " ") && digits(line, at, 1, 2) && literal(line, at, ":") &&
              digits(line, at, 2, 2) && literal(line, at, ":") && digits(line, at, 2, 2) &&
              literal(line, at, ".") && digits(line, at, 1, 9) &&
              literal(line, at, " +00:00:00][");
  if (!time) return std::string_view::npos;
  bool level = literal(line, at, "ERROR") || literal(line, at, "WARN") ||
               literal(line, at, "INFO") || literal(line, at, "DEBUG");
  bool source = level && literal(line, at, "] [") &&
                (literal(line, at, "app") || literal(line, at, "webview")) &&
                literal(line, at, "] ");
  return source ? at : std::string_view::npos;
}

bool is_whole_line(std::string_view line) { return message_start(line) != std::string_view::npos; }

TEST(KeepOwnLogTarget, ComparesBytesCaseSensitively) {
  struct Case {
    std::string_view target;
    bool kept;
  } cases[] = {
      {"desktop_lib", true},          {"desktop_lib::index", true},
      {"desktop_library", true},      {"desktop_li", false},
      {"desktop", true},              {"deskto", false},
      {"", false},                    {"desktopx", false},
      {"webview", true},              {"webview:main.js", true},
      {"Desktop_lib::index", false},  {"DESKTOP", false},
      {"WebView", false},             {"tokio::runtime", false},
  };
  for (const Case& c : cases) EXPECT_EQ(keep_own_log_target(c.target), c.kept) << c.target;
}

TEST(FormatLogTimestamp, TrimsTheFractionAndKeepsOneDigit) {
  sys_days day = sys_days(2026y / January / 5);
  struct Case {
    LogTime time;
    const char* text;
  } cases[] = {
      {day + 9h + 4min + 7s + 125ms, "2026-01-05 9:04:07.125 +00:00:00"},
      {day + 23h + 59min + 59s, "2026-01-05 23:59:59.0 +00:00:00"},
      {day + 1ns, "2026-01-05 0:00:00.000000001 +00:00:00"},
      {day + 12h + 500ms, "2026-01-05 12:00:00.5 +00:00:00"},
      {day + 1234500ns, "2026-01-05 0:00:00.0012345 +00:00:00"},
      {sys_days(2099y / December / 31) + 999999999ns, "2099-12-31 0:00:00.999999999 +00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_log_timestamp(c.time), c.text);
}

TEST(FormatLogRecord, BuildsTheWholeLine) {
  LogKey key{};
  LogTime time = sys_days(2026y / January / 5) + 9h + 4min + 7s + 125ms;
  EXPECT_EQ(format_log_record(key, time, LogLevel::warn, "desktop_lib::vaults", "[vault] closed"),
            "[2026-01-05 9:04:07.125 +00:00:00][WARN] [app] [vault] closed");
  EXPECT_EQ(format_log_line(key, "webview:app.js", "[sync] up"), "[webview] [sync] up");
  // A line break cannot forge a record of its own.
  EXPECT_EQ(format_log_line(key, "webview", "[sync] up\r\n[2026-01-05 9:04:07 +00:00:00][ERROR] [app] x"),
            "[webview] [sync] up\\r\\n[2026-01-05 9:04:07 +00:00:00][ERROR] [app] x");
  EXPECT_EQ(format_log_line(key, "desktop", "[x] /a/b.md"),
            "[app] [x] " + log_name_pseudonym(key, "/a/b.md"));
}

TEST(Logger, WritesOwnAndFrontEndRecordsAtInfoAndAbove) {
  LogCapture capture;
  log_info("desktop_lib::vaults", "[vault] opened " + isolate_text("My Notes"));
  log(LogLevel::debug, "desktop_lib::index", "[index] dropped: debug");
  log(LogLevel::trace, "desktop_lib::index", "[index] dropped: trace");
  log_error("tokio::runtime", "dropped: a library's record");
  log_webview(LogLevel::warn, "[sync] socket closed");
  log_error("desktop_lib::error", "[io] last");

  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  std::string pseudonym = log_name_pseudonym(current_log_key(), "My Notes");
  const char* tails[] = {"[INFO] [app] [vault] opened ", "[WARN] [webview] [sync] socket closed",
                         "[ERROR] [app] [io] last"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(is_whole_line(lines[i])) << lines[i];
    EXPECT_NE(lines[i].find(tails[i]), std::string::npos) << lines[i];
  }
  EXPECT_TRUE(lines[0].ends_with("opened " + pseudonym)) << lines[0];
}

TEST(Logger, LevelOffWritesNothing) {
  LogCapture capture;
  set_log_level(LogLevelFilter::off);
  EXPECT_FALSE(log_enabled(LogLevel::error));
  log_error("desktop_lib::error", "[io] not written");
  set_log_level(LogLevelFilter::debug);
  log(LogLevel::debug, "desktop_lib::index", "[index] written at debug");
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[DEBUG] [app] [index] written at debug"), std::string::npos);
}

// The line number a test line carries ("... line 42"), or -1.
long line_number(const std::string& line) {
  std::size_t at = line.rfind("line ");
  return at == std::string::npos ? -1 : std::stol(line.substr(at + 5));
}

TEST(Logger, RollsOverAndKeepsOnlyTheNewestFiles) {
  struct Case {
    int rollovers;
    std::set<std::string> files;
  } cases[] = {
      {2, {"context.log", "context.1.log", "context.2.log"}},
      {7,
       {"context.log", "context.1.log", "context.2.log", "context.3.log", "context.4.log",
        "context.5.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rollovers);
    LogSettings settings;
    settings.max_file_bytes = 4000;
    LogCapture capture(settings);
    std::filesystem::path current = capture.folder() / "context.log";
    int rollovers = 0;
    long written = 0;
    std::uintmax_t size = 0;
    // Write until the file has been rolled over the wanted number of times, then a little more.
    for (int extra = 0; extra < 5; written++) {
      log_info("desktop_lib::test", "[test] " + std::string(40, 'x') + " line " +
                                        std::to_string(written));
      std::uintmax_t now = std::filesystem::file_size(current);
      if (now < size) ++rollovers;
      size = now;
      if (rollovers == c.rollovers) ++extra;
      ASSERT_LE(rollovers, c.rollovers);
    }

    std::set<std::string> files;
    for (auto& entry : std::filesystem::directory_iterator(capture.folder())) {
      files.insert(entry.path().filename().string());
      EXPECT_LE(entry.file_size(), settings.max_file_bytes);
    }
    EXPECT_EQ(files, c.files);

    // Oldest to newest, the kept lines are whole and follow one another without a gap, up to
    // the last line written.
    std::vector<std::string> ordered;
    for (std::size_t g = c.files.size() - 1; g > 0; --g) {
      auto lines = capture.lines("context." + std::to_string(g) + ".log");
      ordered.insert(ordered.end(), lines.begin(), lines.end());
    }
    auto newest = capture.lines();
    ordered.insert(ordered.end(), newest.begin(), newest.end());
    long expected = line_number(ordered.front());
    EXPECT_EQ(expected == 0, c.rollovers < 5);
    for (const std::string& line : ordered) {
      EXPECT_TRUE(is_whole_line(line)) << line;
      EXPECT_EQ(line_number(line), expected++) << line;
    }
    EXPECT_EQ(expected, written);
  }
}

TEST(Logger, ConcurrentLinesStayWholeAndInOrder) {
  constexpr int kThreads = 8, kLines = 1500;
  LogSettings settings;
  settings.max_file_bytes = 64 * 1024;
  settings.kept_files = 100;  // keep everything, to count every line
  LogCapture capture(settings);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        log_info("desktop_lib::test", "[test] thread " + std::to_string(t) + " wrote " +
                                          isolate_text("Notes " + std::to_string(t)) +
                                          " and /tmp/x" + std::to_string(t) + ".md line " +
                                          std::to_string(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<std::string> ordered;
  for (int g = 100; g >= 0; --g) {
    auto lines = capture.lines(g == 0 ? "context.log" : "context." + std::to_string(g) + ".log");
    ordered.insert(ordered.end(), lines.begin(), lines.end());
  }
  ASSERT_EQ(ordered.size(), std::size_t{kThreads * kLines});
  LogKey key = current_log_key();
  std::map<int, long> next;
  for (const std::string& line : ordered) {
    std::size_t start = message_start(line);
    ASSERT_NE(start, std::string::npos) << line;
    std::string_view message = std::string_view(line).substr(start);
    ASSERT_TRUE(message.starts_with("[test] thread ")) << line;
    int thread = message[14] - '0';
    long number = next[thread]++;
    std::string t = std::to_string(thread);
    EXPECT_EQ(message, "[test] thread " + t + " wrote " + log_name_pseudonym(key, "Notes " + t) +
                           " and " + log_name_pseudonym(key, "/tmp/x" + t + ".md") + " line " +
                           std::to_string(number));
  }
}

TEST(WriteStderrLine, ScrubsAndStaysOutOfTheLogFile) {
  LogCapture capture;
  ::testing::internal::CaptureStderr();
  write_stderr_line("[index] rebuild failed for " + isolate_text("/home/ana/Notes") + ": locked");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[index] rebuild failed for " +
                     log_name_pseudonym(current_log_key(), "/home/ana/Notes") + ": locked\n");
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace tavlen::core
