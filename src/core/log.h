// The process-wide logger: every record of the host and every line the front-end sends.
//
// A record has a level, a target (the module path of the code that logged, "desktop_lib::vaults";
// the front-end's records use "webview") and a message that by convention begins with a bracketed
// area ("[vault] ..."). Records at Info and above whose target passes `keep_own_log_target` are
// written as one line:
//   [2026-01-05 9:04:07.125 +00:00:00][INFO] [app] <scrubbed message>
// to standard output and to "context.log" in the logs folder, which is rolled over before it
// would pass 2,000,000 bytes ("context.1.log" is the newest old file, "context.5.log" the oldest
// kept). Names and paths in messages should be wrapped with `isolate_text`; the scrubber replaces
// them, and whatever else looks like a path, file name or URL path, with pseudonyms:
//   log_warn("desktop_lib::index", "[index] could not read " + isolate_text(path_text));
//
// Any thread may log at any time. The line is built on the calling thread without a lock; one
// mutex is held around writing it to the destinations and rolling the file over, so lines are
// never interleaved or cut. Logging never fails and never reports an error to the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/log_pseudonym.h"

namespace tavlen::core {

enum class LogLevel { error, warn, info, debug, trace };
// The most detailed level that is written; `off` writes nothing. Info unless changed.
enum class LogLevelFilter { off, error, warn, info, debug, trace };

using LogTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct LogSettings {
  std::filesystem::path folder;            // where "context.log" lives; empty: no file
  bool to_stdout = true;                   // tests turn this off to keep their output quiet
  std::uintmax_t max_file_bytes = 2'000'000;
  int kept_files = 5;
};

// Sets where lines go: the file in `folder` (created when missing) and standard output. May be
// called again (tests point it at a temporary folder); the previous file is closed. Before the
// first call lines go to standard output only. Without arguments: the "logs" folder in the
// application's local data folder, or standard output only when that cannot be resolved.
void init_logging();
void init_logging(const std::filesystem::path& folder);
void init_logging(const LogSettings& settings);

void set_log_level(LogLevelFilter filter);
// True when a record of this level would be written (before the target filter).
bool log_enabled(LogLevel level);

// Logs one record; the message is scrubbed.
void log(LogLevel level, std::string_view target, std::string_view message);
void log_error(std::string_view target, std::string_view message);
void log_warn(std::string_view target, std::string_view message);
void log_info(std::string_view target, std::string_view message);
// A line from the front-end: target "webview", source tag "webview".
void log_webview(LogLevel level, std::string_view message);

// A plain diagnostic line to standard error (not a record: no time stamp, not in the log file),
// scrubbed like a record's message. Used by background channel threads.
void write_stderr_line(std::string_view message);

// ---- the pieces of a line, for the logger and its tests ----

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view log_level_name(LogLevel level);

// Whether a record with this target is written: targets that begin with "desktop_lib", the bare
// "desktop", and targets that begin with "webview". Byte comparison, case-sensitive.
bool keep_own_log_target(std::string_view target);

// "2026-01-05 9:04:07.125 +00:00:00": nanoseconds without trailing zeros, at least one digit.
std::string format_log_timestamp(LogTime time);

// "[app] " or "[webview] " followed by the scrubbed message, its CR and LF written as "\r", "\n".
std::string format_log_line(const LogKey& key, std::string_view target, std::string_view message);

// The whole line without its line end.
std::string format_log_record(const LogKey& key, LogTime time, LogLevel level,
                              std::string_view target, std::string_view message);

}  // namespace tavlen::core
