/*
 * Sends each index log line to one process-wide sink when one is set, otherwise to the core
 * logger, with a mutex around each access to the sink.
 */
#include "index/index_log.h"

#include <mutex>

#include "core/log.h"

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

core::LogLevel core_level(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return core::LogLevel::info;
    case LogLevel::Warn: return core::LogLevel::warn;
    case LogLevel::Error: return core::LogLevel::error;
  }
  return core::LogLevel::info;
}

}  // namespace

void set_index_log_sink(IndexLogSink new_sink) {
  std::lock_guard lock(sink_mutex());
  sink() = std::move(new_sink);
}

bool index_log_enabled(LogLevel level) {
  {
    std::lock_guard lock(sink_mutex());
    if (sink()) return true;
  }
  return core::log_enabled(core_level(level));
}

void index_log(LogLevel level, std::string_view message) {
  IndexLogSink current;
  {
    std::lock_guard lock(sink_mutex());
    // The copy lets the sink run after the mutex is released; a sink that itself logs or replaces
    // the sink would otherwise lock a non-recursive mutex twice.
    current = sink();
  }
  if (current) {
    current(level, message);
    return;
  }
  core::log(core_level(level), "desktop_lib::index", message);
}

}  // namespace tavlen::index
