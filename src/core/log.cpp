/*
 * Turns a log call into one scrubbed, time-stamped line and appends it to standard output and a
 * size-limited file. A call first passes the level filter and the target filter, then the line is
 * built with the key in force, and last the sink writes it under its mutex. Initialising replaces
 * the sink's settings and may be repeated. Diagnostics for standard error are scrubbed too, but
 * bypass both filters and the sink.
 */
#include "core/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "base/ascii.h"
#include "base/atomic_writer.h"
#include "core/log_scrub.h"
#include "platform/known_folders.h"

namespace tavlen::core {
namespace {

constexpr std::string_view kFileStem = "context";
constexpr std::string_view kFileExtension = ".log";

std::atomic<int> g_level_filter{static_cast<int>(LogLevelFilter::info)};

// The destinations, behind the one lock that every write and every roll-over takes.
class LogSink {
 public:
  // A folder that cannot be created is not reported: the open then fails, and write tries it again
  // with each later line.
  void configure(const LogSettings& settings) {
    std::lock_guard guard(lock_);
    close_file();
    settings_ = settings;
    if (!settings_.folder.empty()) {
      std::error_code code;
      std::filesystem::create_directories(settings_.folder, code);
      open_file();
    }
  }

  void write(std::string_view line) {
    std::lock_guard guard(lock_);
    if (settings_.to_stdout) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    }
    if (settings_.folder.empty()) return;
    // With a limit of 2,000,000 and 1,999,950 bytes in the file, a line of 50 still fits and one
    // of 60 rolls over first. An empty file is never rolled, so a line longer than the limit is
    // written whole.
    if (file_ != nullptr && size_ > 0 && size_ + line.size() > settings_.max_file_bytes) {
      roll_over();
    }
    if (file_ == nullptr) open_file();  // a failed open is tried again with the next line
    if (file_ == nullptr) return;
    std::size_t wrote = std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
    size_ += wrote;
  }

 private:
  std::filesystem::path file_path(int generation) const {
    std::string name(kFileStem);
    if (generation > 0) name += "." + std::to_string(generation);
    name += kFileExtension;
    return settings_.folder / name;
  }

  void open_file() {
    // Append mode continues the file of an earlier run, which is why its present size is read
    // below and counts towards the limit.
    file_ = std::fopen(file_path(0).c_str(), "abe");  // "e": not inherited by children
    if (file_ == nullptr) return;
    std::error_code code;
    std::uintmax_t size = std::filesystem::file_size(file_path(0), code);
    size_ = code ? 0 : size;
  }

  void close_file() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    size_ = 0;
  }

  // context.log becomes context.1.log, each old file moves one place on, and the one beyond the
  // kept number is deleted. Failures leave the file where it is; logging goes on regardless.
  void roll_over() {
    // The handle must be closed before the renames, as an open one would follow the file to its
    // new name.
    close_file();
    std::error_code code;
    std::filesystem::remove(file_path(settings_.kept_files), code);
    // Works from the oldest down: with 5 kept, 4 becomes 5, then 3 becomes 4, and at last 0
    // becomes 1. In the opposite order each rename would replace a file that had not moved yet.
    for (int generation = settings_.kept_files - 1; generation >= 0; --generation) {
      std::filesystem::rename(file_path(generation), file_path(generation + 1), code);
    }
    if (settings_.kept_files <= 0) std::filesystem::remove(file_path(0), code);
    open_file();
  }

  std::mutex lock_;
  LogSettings settings_;
  std::FILE* file_ = nullptr;
  // Counted along with the writes, so that the limit check need not ask the file system for every
  // line.
  std::uintmax_t size_ = 0;
};

// Never destroyed, so that threads still logging while the process exits find it intact.
LogSink& sink() {
  static LogSink* const instance = new LogSink;
  return *instance;
}

std::mutex& stderr_lock() {
  static std::mutex* const lock = new std::mutex;
  return *lock;
}

// Pads with zeros on the left, so 7 at width 2 gives "07"; a longer number is kept whole.
void append_padded(std::string& out, long long value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

void init_logging() {
  LogSettings settings;
  if (auto local = platform::app_local_folder()) settings.folder = *local / "logs";
  init_logging(settings);
}

void init_logging(const std::filesystem::path& folder) {
  LogSettings settings;
  settings.folder = folder;
  init_logging(settings);
}

void init_logging(const LogSettings& settings) {
  sink().configure(settings);
  // The callback goes through log and takes the sink's mutex when it runs. Its target begins with
  // "desktop_lib", without which the target filter would drop the warning.
  base::install_folder_flush_report([](std::string_view error) {
    log_warn("desktop_lib::atomic_writer",
             "[files] a file was written, but its folder could not be flushed to the disk: " + std::string(error));
  });
}

void set_log_level(LogLevelFilter filter) { g_level_filter.store(static_cast<int>(filter)); }

// With the filter at info (3), info gives 2 + 1 = 3 and passes, while debug gives 4 and does not.
bool log_enabled(LogLevel level) {
  // LogLevelFilter counts from `off`, so level n is written when the filter is at least n + 1.
  return static_cast<int>(level) + 1 <= g_level_filter.load(std::memory_order_relaxed);
}

void log(LogLevel level, std::string_view target, std::string_view message) {
  if (!log_enabled(level)) return;
  // Both destinations share the filter, so a record neither would take is not built at all.
  if (!keep_own_log_target(target)) return;
  LogTime now = std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now());
  std::string line = format_log_record(current_log_key(), now, level, target, message);
  // Added before the write, so that the line and its end go out under one lock and both count
  // towards the file size.
  line += '\n';
  sink().write(line);
}

void log_error(std::string_view target, std::string_view message) {
  log(LogLevel::error, target, message);
}
void log_warn(std::string_view target, std::string_view message) {
  log(LogLevel::warn, target, message);
}
void log_info(std::string_view target, std::string_view message) {
  log(LogLevel::info, target, message);
}
void log_webview(LogLevel level, std::string_view message) { log(level, "webview", message); }

void write_stderr_line(std::string_view message) {
  std::string line = scrub_log_text(current_log_key(), message);
  line += '\n';
  std::lock_guard guard(stderr_lock());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::error: return "ERROR";
    case LogLevel::warn: return "WARN";
    case LogLevel::info: return "INFO";
    case LogLevel::debug: return "DEBUG";
    case LogLevel::trace: return "TRACE";
  }
  return "INFO";
}

// The prefixes need no "::" after them, so "desktop_library" passes too, but "desktop::x" does
// not, because "desktop" must match exactly.
bool keep_own_log_target(std::string_view target) {
  if (target.size() >= 11 && target.starts_with("desktop_lib")) return true;
  if (target == "desktop") return true;
  if (target.size() < 7) return false;
  return target.starts_with("webview");
}

std::string format_log_timestamp(LogTime time) {
  using namespace std::chrono;
  // Rounds down rather than towards zero, so the time of day stays non-negative even before 1970.
  sys_days day = floor<days>(time);
  year_month_day date(day);
  hh_mm_ss<nanoseconds> clock(time - day);
  std::string out;
  out.reserve(40);
  append_padded(out, static_cast<int>(date.year()), 4);
  out += '-';
  append_padded(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  append_padded(out, static_cast<unsigned>(date.day()), 2);
  out += ' ';
  out += std::to_string(clock.hours().count());
  out += ':';
  append_padded(out, clock.minutes().count(), 2);
  out += ':';
  append_padded(out, clock.seconds().count(), 2);
  out += '.';
  std::string fraction;
  // The padding to nine digits keeps leading zeros: 5,000,000 ns becomes "005000000" and is cut to
  // "005". When all digits are zero, the search finds nothing and "0" is written.
  append_padded(fraction, clock.subseconds().count(), 9);
  std::size_t last = fraction.find_last_not_of('0');
  out += last == std::string::npos ? std::string_view("0") : std::string_view(fraction).substr(0, last + 1);
  out += " +00:00:00";
  return out;
}

// Scrubbing must come before escaping: the scrubber ends quoted text and paths at a real line
// feed, and the backslash of an escaped one would look to it like a path separator.
std::string format_log_line(const LogKey& key, std::string_view target, std::string_view message) {
  bool webview = target.size() >= 7 && target.starts_with("webview");
  std::string out = webview ? "[webview] " : "[app] ";
  // A line break in a message is written as "\r" or "\n", so no message can start a record of
  // its own.
  out += base::escape_line_breaks(scrub_log_text(key, message));
  return out;
}

std::string format_log_record(const LogKey& key, LogTime time, LogLevel level,
                              std::string_view target, std::string_view message) {
  std::string out = "[";
  out += format_log_timestamp(time);
  out += "][";
  out += log_level_name(level);
  out += "] ";
  out += format_log_line(key, target, message);
  return out;
}

}  // namespace tavlen::core
