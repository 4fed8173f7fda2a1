#include "platform/process_id.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace tavlen::platform {

std::uint64_t this_process_id() { return static_cast<std::uint64_t>(::getpid()); }

bool process_may_be_running(std::uint64_t id) {
  if (id == 0 || id > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace tavlen::platform
