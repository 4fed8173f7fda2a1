// The clipboard writer: `clipboard_write` replaces the clipboard with a text and, when given, its
// HTML form (`text/html`), but only while the clipboard still holds the text the caller names
// (`expected`, compared after `normalize_clipboard_newlines` on both sides), so a copy made in the
// meantime is never overwritten. All clipboard work runs as one job on the main thread; the caller
// waits for its answer at most 10 s.
//
// The job holds the mutex of `core::ClipboardState` for its whole read, comparison and write; it
// is taken nowhere else.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/state.h"
#include "desktop/main_window.h"

namespace tavlen::desktop {

inline constexpr std::size_t kClipboardMaxBytes = 64u * 1024 * 1024;
inline constexpr std::chrono::seconds kClipboardWait{10};

// CR LF becomes LF, then every other CR becomes LF.
std::string normalize_clipboard_newlines(std::string_view text);

// The job's body on the main thread: true when written, false when the clipboard's text could not
// be read or differs from `expected`, else the facility's failure text.
std::expected<bool, std::string> compare_and_write(ClipboardFacility& clipboard, const std::string& text,
                                                   const std::optional<std::string>& html,
                                                   const std::string& expected);

// The whole call: the size check, the hand-over to the main thread, the bounded wait.
std::expected<bool, std::string> write_clipboard(core::ClipboardState& state, std::string text,
                                                 std::optional<std::string> html, std::string expected,
                                                 std::chrono::milliseconds wait = kClipboardWait);

}  // namespace tavlen::desktop
