/*
 * Raises the soft limit on open files towards `wanted`, without passing the hard limit or lowering
 * it: 1024 with a hard limit of 4096 and 10000 wanted becomes 4096. Returns the limit in force, or
 * 0 if unreadable.
 */
#include "platform/file_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace tavlen::platform {

std::uint64_t raise_open_file_limit(std::uint64_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const rlim_t target = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(wanted));
  if (limit.rlim_cur < target) {
    rlimit raised = limit;
    raised.rlim_cur = target;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

}  // namespace tavlen::platform
