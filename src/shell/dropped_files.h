// Files dragged from the desktop onto the window, as the page hears of them: the event "drag-drop"
// with {type: "over"|"drop"|"leave", paths, position: {x, y}} (physical pixels in the window).
// Only local file:// URIs (no host, or "localhost") become paths; any other URI is dropped.
// Pure functions; no locks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavlen::shell {

inline constexpr std::string_view kDragDropEvent = "drag-drop";

enum class DragPhase { over, drop, leave };

// The absolute local paths that `uris` name, in their order; the rest are left out.
std::vector<std::string> dropped_paths(const std::vector<std::string>& uris);

// The event's payload as JSON.
std::string drag_drop_payload(DragPhase phase, const std::vector<std::string>& paths, double x, double y);

}  // namespace tavlen::shell
