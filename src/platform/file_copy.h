// Copying a file's bytes from one open file to another as a stream: the kernel's in-kernel copy
// where the two file systems allow it, else reads and writes of a fixed-size buffer, so a file of
// any size is never held in memory whole. Thread-safe; takes no lock; the handles are the caller's.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace tavlen::platform {

// Copies everything from the current position of `from` to the end onto `to` (from its current
// position). Failures: the system's text, "... (os error N)"; what was copied stays.
std::expected<std::uint64_t, std::string> copy_file_contents(int from, int to);

}  // namespace tavlen::platform
