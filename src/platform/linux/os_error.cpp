#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace tavlen::platform {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return os_error_text(code.value());
  }
  return code.message();
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace tavlen::platform
