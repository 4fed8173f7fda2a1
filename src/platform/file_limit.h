// The process's limit on open file handles. Servers that hold many connections at once raise the
// soft limit at start so that accepting never runs out of handles before the hard limit.
// Thread-safe; takes no lock.
#pragma once

#include <cstdint>

namespace tavlen::platform {

// Raises the soft limit on open file handles to `wanted`, or to the hard limit when that is lower;
// never lowers it. Answers the soft limit in effect afterwards, 0 when it cannot be read.
std::uint64_t raise_open_file_limit(std::uint64_t wanted);

}  // namespace tavlen::platform
