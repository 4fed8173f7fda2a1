#include "platform/hard_link.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tavlen::platform {

std::expected<void, int> make_hard_link(const std::filesystem::path& existing,
                                        const std::filesystem::path& link) {
  if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, link.c_str(), 0) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace tavlen::platform
