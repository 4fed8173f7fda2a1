#include "shell/page_log_line.h"

#include "core/log.h"
#include "json/reader.h"

namespace tavlen::shell {

std::expected<void, std::string> log_page_line(std::string_view body) {
  auto value = json::parse(body);
  if (!value) return std::unexpected("a log line is a JSON object: " + value.error());
  const json::Value* level = value->find("level");
  const json::Value* message = value->find("message");
  if (level == nullptr || message == nullptr || !level->is_string() || !message->is_string()) {
    return std::unexpected(std::string("a log line needs a string `level` and a string `message`"));
  }
  const std::string_view name = *level->as_string();
  core::LogLevel at;
  if (name == "info") at = core::LogLevel::info;
  else if (name == "warn") at = core::LogLevel::warn;
  else if (name == "error") at = core::LogLevel::error;
  else return std::unexpected("the log level " + std::string(name) + " is not info, warn or error");
  core::log_webview(at, *message->as_string());
  return {};
}

}  // namespace tavlen::shell
