// Copying a file's bytes from one open file to another as a stream: the kernel's in-kernel copy
// where the two file systems allow it, else reads and writes of a fixed-size buffer, so a file of
// any size is never held in memory whole. A copy never reads past the length it was given, so a
// file that grows while it is copied, or one of the kernel's own files that says it is empty and
// reads on without end (those under /proc), cannot keep it running. Thread-safe; takes no lock;
// the handles are the caller's.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace tavlen::platform {

// Copies at most `length` bytes from the current position of `from` onto `to` (from its current
// position); fewer when `from` ends first. Answers the bytes copied. Failures: the system's text,
// "... (os error N)"; what was copied stays.
std::expected<std::uint64_t, std::string> copy_file_prefix(int from, int to, std::uint64_t length);

// The same up to the end `from` had when the copy began: the size its status gives then.
std::expected<std::uint64_t, std::string> copy_file_contents(int from, int to);

// True when the open file gives bytes at `offset` (one read of up to eight, its position left):
// it holds more than its status said (it grew, or it is one of the kernel's own files).
bool reads_past(int file, std::uint64_t offset);

}  // namespace tavlen::platform
