/*
 * Reads the host name into a zeroed buffer whose last byte gethostname is not offered, so the text
 * stays terminated.
 */
#include "platform/host_name.h"

#include <limits.h>
#include <unistd.h>

namespace tavlen::platform {

std::optional<std::string> host_name() {
  char buffer[HOST_NAME_MAX + 2] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
  return std::string(buffer);
}

}  // namespace tavlen::platform
