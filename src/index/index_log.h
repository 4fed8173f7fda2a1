// The index's log lines: target `desktop_lib::index`, messages beginning "[index] ", names wrapped
// for the log scrubber. Lines go to the program's logger; tests may put a sink in its place to see
// exactly what the index logged. Setting the sink is meant for tests and is not synchronised with
// logging on other threads beyond a short lock around the swap.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavlen::index {

enum class LogLevel { Info, Warn, Error };

using IndexLogSink = std::function<void(LogLevel level, std::string_view message)>;

// Replaces the logger by `sink`; an empty function restores the logger.
void set_index_log_sink(IndexLogSink sink);

void index_log(LogLevel level, std::string_view message);

// True when a line of this level would be written (lines are built only then).
bool index_log_enabled(LogLevel level);

}  // namespace tavlen::index
