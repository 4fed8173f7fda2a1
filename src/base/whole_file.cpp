#include "base/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/beneath.h"
#include "platform/links.h"
#include "platform/os_error.h"

namespace tavlen::base {
namespace {

constexpr std::size_t kFirstBuffer = 64 * 1024;  // for files whose size the system gives as 0

FileReadFailure system_failure(int error) {
  const bool missing = error == ENOENT || error == ENOTDIR;
  return {missing ? FileReadFailure::Kind::missing : FileReadFailure::Kind::failed, error,
          platform::os_error_text(error)};
}

struct OpenedFile {
  platform::FileHandle file;
  std::uint64_t size;  // as the system gives it; 0 for many files of /proc
};

// A file just opened without waiting, checked to be a regular file.
std::expected<OpenedFile, FileReadFailure> checked_regular_file(platform::FileHandle file) {
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return std::unexpected(system_failure(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(system_failure(EISDIR));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(
        FileReadFailure{FileReadFailure::Kind::failed, 0, std::string(kNotRegularFile)});
  }
  return OpenedFile{std::move(file), static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0))};
}

std::expected<OpenedFile, FileReadFailure> open_regular_file(const std::filesystem::path& path) {
  // A pipe, socket or device is never opened: an open alone may wait for a writer or act on the
  // device. What is swapped in after this look is opened without waiting (O_NONBLOCK), never as
  // a terminal of this process (O_NOCTTY), and refused by its status.
  if (auto kind = platform::entry_kind(path, true); kind && *kind == platform::EntryKind::Other) {
    return std::unexpected(
        FileReadFailure{FileReadFailure::Kind::failed, 0, std::string(kNotRegularFile)});
  }
  platform::FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.is_open()) return std::unexpected(system_failure(errno));
  return checked_regular_file(std::move(file));
}

// The bytes of an opened file, at most `limit` of them.
std::expected<std::string, FileReadFailure> read_opened(OpenedFile opened, std::size_t limit) {
  const int fd = opened.file.fd();
  const std::uint64_t size = opened.size;
  // One byte more than the size given, so that the end is seen without growing the buffer.
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
      limit, size == 0 ? kFirstBuffer : size + 1)));
  std::size_t have = 0;
  while (have < limit) {
    if (have == bytes.size()) bytes.resize(have + std::min(limit - have, std::max(have, kFirstBuffer)));
    const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_failure(errno));
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return bytes;
}

}  // namespace

std::expected<platform::FileHandle, FileReadFailure> open_file_for_reading(
    const std::filesystem::path& path) {
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::move(opened->file);
}

std::expected<std::string, FileReadFailure> read_whole_file(const std::filesystem::path& path,
                                                            std::size_t limit) {
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return read_opened(std::move(*opened), limit);
}

std::expected<std::string, FileReadFailure> read_whole_file_at(int folder, std::string_view name,
                                                               std::size_t limit) {
  // As by path: a pipe, socket or device is refused before any open.
  if (auto status = platform::entry_status_at(folder, name);
      status && status->kind == platform::EntryKind::Other) {
    return std::unexpected(
        FileReadFailure{FileReadFailure::Kind::failed, 0, std::string(kNotRegularFile)});
  }
  auto file = platform::open_for_reading_at(folder, name);
  if (!file) return std::unexpected(system_failure(file.error()));
  auto opened = checked_regular_file(std::move(*file));
  if (!opened) return std::unexpected(std::move(opened.error()));
  return read_opened(std::move(*opened), limit);
}

}  // namespace tavlen::base
