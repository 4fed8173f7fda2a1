/*
 * Makes a hard link between two names, each relative to an open folder, and gives the raw errno on
 * failure. With flags of 0, a symlink is linked itself, not its target.
 */
#include "platform/hard_link.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tavlen::platform {

std::expected<void, int> make_hard_link_at(int existing_folder, std::string_view existing, int link_folder,
                                           std::string_view link) {
  if (::linkat(existing_folder, std::string(existing).c_str(), link_folder, std::string(link).c_str(), 0) != 0)
    return std::unexpected(errno);
  return {};
}

}  // namespace tavlen::platform
