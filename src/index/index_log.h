// The index's log lines (target `desktop_lib::index`, messages beginning "[index] ") and the two
// helpers it shares with the rest of the program: isolating a name for the log scrubber and the
// "Couldn't {what} {path}: {cause}" text of a failed file operation.
//
// Lines go to a process-wide sink; tests may replace it to see what was logged. The sink is called
// with no lock of the index held beyond the caller's own; setting it is not synchronised with
// logging and is meant for start-up and tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavlen::index {

enum class LogLevel { Info, Warn, Error };

using IndexLogSink = std::function<void(LogLevel level, std::string_view target,
                                        std::string_view message)>;

// Replaces the sink (an empty function restores the default, which writes to standard error).
void set_index_log_sink(IndexLogSink sink);

void index_log(LogLevel level, std::string_view message);

// The text with every U+2068/U+2069 removed, wrapped in U+2068 ... U+2069.
std::string isolate(std::string_view text);

// "Couldn't " + what + " " + path + ": " + cause, and its "[io]" line (path isolated) at Error.
std::string io_error_reply(std::string_view what, std::string_view path, std::string_view cause);

}  // namespace tavlen::index
