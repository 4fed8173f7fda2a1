/*
 * Saves a whole file by filling a randomly named temporary in the target's folder and renaming it
 * over the target. The path form makes the parent folders, opens the last one and hands over to
 * the folder form, which creates, writes, flushes, renames and then flushes the folder. The
 * contents must reach the disk before the rename, or a crash could leave the target's name on
 * incomplete data. The two process-wide hooks matter to the folder flush alone.
 */
#include "base/atomic_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/beneath.h"
#include "platform/flush.h"
#include "platform/os_error.h"
#include "platform/random.h"
#include "platform/rename.h"
#include "platform/utf8.h"

namespace tavlen::base {
namespace {

constexpr std::string_view kReplacedText =
    "the temporary file was replaced while it was written, so nothing was saved";

// Atomic because a hook may be installed while other threads are saving.
std::atomic<FolderFlushReport> g_folder_flush_report{nullptr};
std::atomic<FolderFlushSeam> g_folder_flush_seam{nullptr};

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::expected<std::string, std::string> temp_file_name() {
  auto uuid = platform::random_uuid_v4();
  if (!uuid) return std::unexpected(uuid.error());
  return "." + platform::uuid_simple_hex(*uuid) + ".tmp";
}

}  // namespace

std::expected<TempFileAt, std::string> create_temp_file_at(int folder) {
  auto name = temp_file_name();
  if (!name) return std::unexpected(name.error());
  // O_EXCL also refuses a link of that name, so the file is always one we made.
  auto file = platform::create_new_file_at(folder, *name, 0666);
  if (!file) return std::unexpected(platform::os_error_text(file.error()));
  return TempFileAt{std::move(*name), std::move(*file)};
}

// The answered path is joined from `folder` again, so a later step by path looks the folder up
// anew, unlike the descriptor form.
std::expected<TempFile, std::string> create_temp_file(const std::filesystem::path& folder) {
  auto open = platform::open_folder(folder);
  if (!open) return std::unexpected(open.error().message);
  auto temp = create_temp_file_at(open->fd());
  if (!temp) return std::unexpected(temp.error());
  return TempFile{folder / temp->name, std::move(temp->file)};
}

std::expected<void, std::string> write_temp_contents(platform::FileHandle file,
                                                     std::string_view bytes, bool durable) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One write may take fewer bytes than asked: of 10 bytes, a write of 6 moves `done` to 6 and
    // the next call asks for the last 4.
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
  // Closed by hand because the system may report a write error only at the close, and a destructor
  // could not answer it.
  if (int error = file.close(); error != 0) {
    return std::unexpected(platform::os_error_text(error));
  }
  return {};
}

std::expected<void, std::string> rename_temp_over(const std::filesystem::path& temporary,
                                                  const std::filesystem::path& target) {
  struct stat info {};
  // lstat looks at the entry itself; stat would follow a link and report the file behind it, so
  // the link test could never be true.
  if (::lstat(temporary.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) {
    return std::unexpected(std::string(kReplacedText));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return std::unexpected(platform::last_os_error_text());
  }
  return {};
}

std::expected<void, std::string> rename_temp_over_at(int folder, std::string_view temporary,
                                                     std::string_view target) {
  auto status = platform::entry_status_at(folder, temporary);
  // A failed lookup gets the same text as a missing or replaced entry, so the system's own error
  // is not passed on here.
  if (!status || status->kind == platform::EntryKind::Missing ||
      status->kind == platform::EntryKind::Folder || status->kind == platform::EntryKind::Link) {
    return std::unexpected(std::string(kReplacedText));
  }
  if (auto renamed = platform::rename_replacing_at(folder, temporary, target); !renamed) {
    return std::unexpected(std::move(renamed.error().message));
  }
  return {};
}

std::expected<void, std::string> write_file_atomically_at(int folder, std::string_view name,
                                                          std::string_view bytes) {
  // Tested before the temporary file exists, so a refused name leaves nothing to remove.
  if (!platform::is_valid_utf8(name)) return std::unexpected(std::string("invalid file name"));
  auto temp = create_temp_file_at(folder);
  if (!temp) return std::unexpected(temp.error());
  // Only the handle is moved away; temp->name stays for the removal or the rename that follows.
  if (auto written = write_temp_contents(std::move(temp->file), bytes, true); !written) {
    (void)platform::remove_file_at(folder, temp->name);
    return written;
  }
  if (auto renamed = rename_temp_over_at(folder, temp->name, name); !renamed) {
    (void)platform::remove_file_at(folder, temp->name);
    return renamed;
  }
  // The rename is only durable once the folder's entry is on the disk; the file is in place either
  // way, so a failed flush is reported, not answered.
  flush_folder_after_write(folder);
  return {};
}

void flush_folder_after_write(int folder) {
  // Each hook is loaded once into a local, so the pointer tested is the pointer called even if
  // another thread installs a different one in between.
  const FolderFlushSeam seam = g_folder_flush_seam.load();
  auto flushed = seam != nullptr ? seam(folder) : platform::flush_open_folder(folder);
  if (!flushed) {
    if (const FolderFlushReport report = g_folder_flush_report.load()) report(flushed.error());
  }
}

void install_folder_flush_report(FolderFlushReport report) { g_folder_flush_report.store(report); }

void install_folder_flush_seam(FolderFlushSeam seam) { g_folder_flush_seam.store(seam); }

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view bytes) {
  std::filesystem::path parent = target.parent_path();
  // A bare "note.md" has an empty parent and is refused rather than taken as relative to the
  // working folder; "dir/" is refused for having no last component.
  if (parent.empty() || !target.has_filename() || target == target.root_path()) {
    return std::unexpected(std::string("target has no parent directory"));
  }
  std::error_code code;
  std::filesystem::create_directories(parent, code);
  // The error code decides, not the returned bool, which is also false when the folders were there
  // already.
  if (code) return std::unexpected(platform::os_error_text(code));
  if (!platform::is_valid_utf8(target.filename().native())) {
    return std::unexpected(std::string("invalid file name"));
  }
  auto folder = platform::open_folder(parent);
  if (!folder) return std::unexpected(folder.error().message);
  return write_file_atomically_at(folder->fd(), target.filename().native(), bytes);
}

bool is_temp_file_name(std::string_view name) {
  // 37 is 1 for the dot, 32 hex digits and 4 for ".tmp"; with the length settled, the digits sit
  // exactly at positions 1 to 32.
  if (name.size() != 37 || name.front() != '.' || !name.ends_with(".tmp")) return false;
  for (char c : name.substr(1, 32)) {
    if (!is_lower_hex(c)) return false;
  }
  return true;
}

}  // namespace tavlen::base
