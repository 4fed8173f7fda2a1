#include "index/index_log.h"

#include <cstdio>
#include <mutex>

namespace tavlen::index {

namespace {

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}

IndexLogSink& sink() {
  static IndexLogSink current;
  return current;
}

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "INFO";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Error: return "ERROR";
  }
  return "INFO";
}

void emit(LogLevel level, std::string_view target, std::string_view message) {
  IndexLogSink current;
  {
    std::lock_guard lock(sink_mutex());
    current = sink();
  }
  if (current) {
    current(level, target, message);
    return;
  }
  std::string line = std::string("[") + level_name(level) + "] [" + std::string(target) + "] " +
                     std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void set_index_log_sink(IndexLogSink new_sink) {
  std::lock_guard lock(sink_mutex());
  sink() = std::move(new_sink);
}

void index_log(LogLevel level, std::string_view message) {
  emit(level, "desktop_lib::index", message);
}

std::string isolate(std::string_view text) {
  static constexpr std::string_view kOpen = "\xE2\x81\xA8";   // U+2068
  static constexpr std::string_view kClose = "\xE2\x81\xA9";  // U+2069
  std::string out(kOpen);
  for (std::size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    if (rest.starts_with(kOpen) || rest.starts_with(kClose)) {
      i += 3;
      continue;
    }
    out += text[i++];
  }
  out += kClose;
  return out;
}

std::string io_error_reply(std::string_view what, std::string_view path, std::string_view cause) {
  emit(LogLevel::Error, "desktop_lib::error",
       "[io] Couldn't " + std::string(what) + " " + isolate(path) + ": " + std::string(cause));
  return "Couldn't " + std::string(what) + " " + std::string(path) + ": " + std::string(cause);
}

}  // namespace tavlen::index
