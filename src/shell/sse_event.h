// The server-sent-event form of one event, as the serve door's `/events` stream writes it.
// Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace tavlen::shell {

// One server-sent event: "id: {id}\nevent: {name}\ndata: {payload}\n\n" (no id line when `id` is
// empty); a payload with line breaks takes one data line per line. `id` and `name` hold no line break.
std::string format_sse_event(std::string_view id, std::string_view name, std::string_view payload_json);

}  // namespace tavlen::shell
