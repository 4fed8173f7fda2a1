#include "base/atomic_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/flush.h"
#include "platform/os_error.h"
#include "platform/random.h"
#include "platform/utf8.h"

namespace tavlen::base {
namespace {

constexpr std::string_view kReplacedText =
    "the temporary file was replaced while it was written, so nothing was saved";

void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::expected<TempFile, std::string> create_temp_file(const std::filesystem::path& folder) {
  auto uuid = platform::random_uuid_v4();
  if (!uuid) return std::unexpected(uuid.error());
  std::filesystem::path path = folder / ("." + platform::uuid_simple_hex(*uuid) + ".tmp");
  // O_EXCL also refuses a link of that name, so the file is always one we made.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(platform::last_os_error_text());
  return TempFile{std::move(path), platform::FileHandle(fd)};
}

std::expected<void, std::string> write_temp_contents(platform::FileHandle file,
                                                     std::string_view bytes, bool durable) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::last_os_error_text());
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (durable) {
    if (auto flushed = platform::flush_file(file.fd()); !flushed) return flushed;
  }
  if (int error = file.close(); error != 0) {
    return std::unexpected(platform::os_error_text(error));
  }
  return {};
}

std::expected<void, std::string> rename_temp_over(const std::filesystem::path& temporary,
                                                  const std::filesystem::path& target) {
  struct stat info {};
  if (::lstat(temporary.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) {
    return std::unexpected(std::string(kReplacedText));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return std::unexpected(platform::last_os_error_text());
  }
  return {};
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view bytes) {
  std::filesystem::path parent = target.parent_path();
  if (parent.empty() || !target.has_filename() || target == target.root_path()) {
    return std::unexpected(std::string("target has no parent directory"));
  }
  std::error_code code;
  std::filesystem::create_directories(parent, code);
  if (code) return std::unexpected(platform::os_error_text(code));
  if (!platform::is_valid_utf8(target.filename().native())) {
    return std::unexpected(std::string("invalid file name"));
  }
  auto temp = create_temp_file(parent);
  if (!temp) return std::unexpected(temp.error());
  if (auto written = write_temp_contents(std::move(temp->file), bytes, true); !written) {
    remove_quietly(temp->path);
    return written;
  }
  if (auto renamed = rename_temp_over(temp->path, target); !renamed) {
    remove_quietly(temp->path);
    return renamed;
  }
  // The rename is only durable once the folder's entry is on the disk.
  return platform::flush_folder(parent);
}

bool is_temp_file_name(std::string_view name) {
  if (name.size() != 37 || name.front() != '.' || !name.ends_with(".tmp")) return false;
  for (char c : name.substr(1, 32)) {
    if (!is_lower_hex(c)) return false;
  }
  return true;
}

}  // namespace tavlen::base
