#include "platform/trash.h"

#include <gio/gio.h>

namespace tavlen::platform {

std::expected<void, std::string> move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  gboolean moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return {};
  std::string message = error && error->message ? error->message : "the trash refused the move";
  if (error) g_error_free(error);
  return std::unexpected(message);
}

}  // namespace tavlen::platform
