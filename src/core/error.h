// Error replies for failed file-system operations: the one builder of
//   "Couldn't <what> <name>: <cause>"
// (for example "Couldn't create the folder /home/ana/Notes: Permission denied (os error 13)"),
// which also logs "[io] Couldn't <what> <isolated name>: <cause>" at error level under
// `desktop_lib::error`, so the log gets the name's pseudonym while the reply keeps the plain path.
// Keeps no state and takes no lock of its own; any thread may call it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tavlen::core {

struct IoErrorContext {
  std::string what;  // the failed operation, a verb and its object: "create the folder"
  std::string name;  // the path it was on, as text; bytes that are not UTF-8 shown as U+FFFD
};

IoErrorContext io_error_context(std::string_view what, const std::filesystem::path& path);

// The reply text. The cause is the system's text with " (os error N)" for an operating-system
// error (an errno value or a system error code), or the given text for an error the program made.
// Never fails; when logging is off nothing is logged and the reply is the same.
std::string report_io_error(IoErrorContext context, const std::error_code& cause);
std::string report_io_error(IoErrorContext context, int os_error);
std::string report_io_error(IoErrorContext context, std::string_view cause);

}  // namespace tavlen::core
