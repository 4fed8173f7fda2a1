/*
 * Ignores SIGXFSZ for the whole process, so that a write past the file size limit fails with EFBIG
 * instead of ending it.
 */
#include "platform/file_size_limit.h"

#include <signal.h>

namespace tavlen::platform {

void keep_running_past_file_size_limit() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace tavlen::platform
