// Entries that are neither files nor folders, made at a path for the tests of readers that must
// never wait on them or read them without end: a pipe without a writer, a UNIX socket nobody
// listens on, and a character device that never ends (the numbers of /dev/zero). Each answers
// whether the entry was made; a device needs the right to make one (CAP_MKNOD).
#pragma once

#include <filesystem>

namespace tavlen::testing {

bool make_pipe(const std::filesystem::path& path);
bool make_socket(const std::filesystem::path& path);
bool make_endless_device(const std::filesystem::path& path);

}  // namespace tavlen::testing
