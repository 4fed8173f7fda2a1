// The system's own text for an operating-system error code, the way every failure message of the
// program quotes it: "<description> (os error <n>)". Thread-safe; takes no lock.
#pragma once

#include <string>
#include <system_error>

namespace tavlen::platform {

// "No such file or directory (os error 2)" for ENOENT.
std::string os_error_text(int error_number);

// The same for a std::error_code of the system category (any other category: its message only).
std::string os_error_text(const std::error_code& code);

// The text for the calling thread's current errno.
std::string last_os_error_text();

}  // namespace tavlen::platform
