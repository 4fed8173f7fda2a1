#include "shell/dropped_files.h"

#include <glib.h>

#include <cmath>

#include "json/writer.h"

namespace tavlen::shell {

std::vector<std::string> dropped_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    gchar* host = nullptr;
    gchar* file = g_filename_from_uri(uri.c_str(), &host, nullptr);  // null for any other scheme
    const bool local = host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0;
    if (file != nullptr && local && g_path_is_absolute(file)) paths.emplace_back(file);
    g_free(file);
    g_free(host);
  }
  return paths;
}

std::string drag_drop_payload(DragPhase phase, const std::vector<std::string>& paths, double x, double y) {
  const char* type = phase == DragPhase::over ? "over" : phase == DragPhase::drop ? "drop" : "leave";
  std::string out = std::string("{\"type\":\"") + type + "\",\"paths\":[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ',';
    json::append_string(out, paths[i]);
  }
  out += "],\"position\":{\"x\":" + std::to_string(std::lround(x)) + ",\"y\":" + std::to_string(std::lround(y)) + "}}";
  return out;
}

}  // namespace tavlen::shell
