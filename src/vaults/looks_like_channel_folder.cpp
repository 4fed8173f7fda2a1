#include "vaults/looks_like_channel_folder.h"

#include <string>
#include <string_view>
#include <system_error>

namespace tavlen::vaults {

namespace {

bool has_markdown_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == "md" || ext == "mdx" || ext == "markdown";
}

}  // namespace

bool looks_like_channel_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder / ".context", ec)) return true;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return false;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    if (ec) continue;
    if (std::filesystem::is_directory(status) || std::filesystem::is_symlink(status)) continue;
    if (has_markdown_extension(it->path().filename().native())) return true;
  }
  return false;
}

void is_vault_command(core::Call call, core::Managed&) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  call.responder.json(looks_like_channel_folder(*path) ? "true" : "false");
}

}  // namespace tavlen::vaults
