#include "shell/test_page_folder.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace tavlen::shell {

namespace {

// Set once before the door opens; read by the door's threads afterwards.
std::unique_ptr<const std::filesystem::path>& installed() {
  static std::unique_ptr<const std::filesystem::path> folder;
  return folder;
}

std::string_view content_type_of(std::string_view name) {
  struct Kind { std::string_view extension, type; };
  static constexpr Kind kKinds[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".json", "application/json"},
      {".svg", "image/svg+xml"},             {".png", "image/png"},
      {".woff2", "font/woff2"},              {".wasm", "application/wasm"},
      {".map", "application/json"},          {".txt", "text/plain; charset=utf-8"},
  };
  for (const Kind& kind : kKinds) {
    if (name.ends_with(kind.extension)) return kind.type;
  }
  return "application/octet-stream";
}

// Plain names only: letters, digits, '.', '-', '_' in each component, none empty or hidden.
bool plain_relative(std::string_view relative) {
  if (relative.empty()) return false;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    if (part.empty() || part.front() == '.') return false;
    for (char c : part) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
      if (!ok) return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

void install_test_page_folder(std::filesystem::path folder) {
  installed() = std::make_unique<const std::filesystem::path>(std::move(folder));
}

std::optional<AssetAnswer> answer_test_page(const AppContext& context, Door door, std::string_view path) {
  const auto& folder = installed();
  if (!folder || !path.starts_with(kTestPagePrefix)) return std::nullopt;
  std::string_view relative = path.substr(kTestPagePrefix.size());
  relative = relative.substr(0, relative.find_first_of("?#"));
  // The ordinary answer gives a 404 with the policy's headers; only the body is replaced.
  AssetAnswer answer = answer_asset_request(context, door, "/\x01missing");
  std::ifstream file;
  if (plain_relative(relative)) file.open(*folder / std::string(relative), std::ios::binary);
  if (!file.is_open() || !file || std::filesystem::is_directory(*folder / std::string(relative))) return answer;
  answer.status = 200;
  answer.content_type = content_type_of(relative);
  answer.body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return answer;
}

}  // namespace tavlen::shell
