#include "shell/sse_event.h"

namespace tavlen::shell {

std::string format_sse_event(std::string_view id, std::string_view name, std::string_view payload_json) {
  std::string out;
  out.reserve(id.size() + name.size() + payload_json.size() + 24);
  if (!id.empty()) {
    out += "id: ";
    out += id;
    out += '\n';
  }
  out += "event: ";
  out += name;
  out += '\n';
  std::size_t start = 0;
  while (true) {
    std::size_t end = payload_json.find_first_of("\r\n", start);
    out += "data: ";
    out += payload_json.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out += '\n';
    if (end == std::string_view::npos) break;
    if (payload_json[end] == '\r' && end + 1 < payload_json.size() && payload_json[end + 1] == '\n') ++end;
    start = end + 1;
  }
  out += '\n';
  return out;
}

}  // namespace tavlen::shell
