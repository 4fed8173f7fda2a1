/*
 * Answers a folder pick from an environment variable: unset, empty or "cancel" means that nothing
 * was picked.
 */
#include "platform/folder_dialog.h"

#include <cstdlib>
#include <string_view>

namespace tavlen::platform {

std::expected<std::optional<std::filesystem::path>, std::string> pick_folder() {
  constexpr std::string_view kNotAPath = "not-a-path:";
  const char* answer = std::getenv(kFolderPickVariable);
  if (answer == nullptr || *answer == '\0' || std::string_view(answer) == "cancel") return std::nullopt;
  std::string_view text(answer);
  // The rest of the text becomes the error: "not-a-path:Network" fails with "Network".
  if (text.starts_with(kNotAPath)) return std::unexpected(std::string(text.substr(kNotAPath.size())));
  return std::filesystem::path(text);
}

}  // namespace tavlen::platform
