/*
 * Builds the reply for a failed file operation and, when error logging is on, a separate log line.
 * Both error-code overloads turn the code into text and end in the text overload.
 */
#include "core/error.h"

#include "core/log.h"
#include "core/log_pseudonym.h"
#include "platform/os_error.h"
#include "platform/utf8.h"

namespace tavlen::core {

IoErrorContext io_error_context(std::string_view what, const std::filesystem::path& path) {
  return IoErrorContext{std::string(what), platform::lossy_utf8(path.native())};
}

std::string report_io_error(IoErrorContext context, std::string_view cause) {
  std::string reply = "Couldn't " + context.what + " " + context.name + ": ";
  reply += cause;
  if (log_enabled(LogLevel::error)) {
    // The log line is built apart from the reply because only here does the name go through
    // isolate_text.
    std::string message = "[io] Couldn't " + context.what + " " + isolate_text(context.name) + ": ";
    message += cause;
    log_error("desktop_lib::error", message);
  }
  return reply;
}

std::string report_io_error(IoErrorContext context, const std::error_code& cause) {
  return report_io_error(std::move(context), platform::os_error_text(cause));
}

std::string report_io_error(IoErrorContext context, int os_error) {
  return report_io_error(std::move(context), platform::os_error_text(os_error));
}

}  // namespace tavlen::core
