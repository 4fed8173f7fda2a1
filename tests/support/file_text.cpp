#include "support/file_text.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tavlen::testing {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::filesystem::path source_file(const std::filesystem::path& relative) {
  if (const char* top = std::getenv("TAVLEN_SOURCE_DIR"); top != nullptr && *top != '\0') {
    return std::filesystem::path(top) / relative;
  }
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return program.parent_path().parent_path() / relative;
}

std::vector<std::string> entries_below(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    out.push_back(e.path().lexically_relative(folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tavlen::testing
