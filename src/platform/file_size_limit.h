// The process's answer to a write past the file-size limit (`ulimit -f`). By default the system
// ends the process with SIGXFSZ; once `keep_running_past_file_size_limit` has run, such a write
// fails with EFBIG ("File too large") and the caller reports it like any failed write. Process-wide;
// call once at start-up, before other threads begin. Programs the process starts inherit it.
#pragma once

namespace tavlen::platform {

void keep_running_past_file_size_limit();

}  // namespace tavlen::platform
