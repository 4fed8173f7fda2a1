// The one reader of whole files: a file's bytes into memory, following links (or, by descriptor,
// not), and the open it starts with for readers that stream. The file must be a regular file: a
// pipe, socket or device someone put at the path is refused at once without being opened (what is
// swapped in after the look is opened without waiting and refused by its status), never waited on
// or read without end. A folder fails as reading it fails, "Is a directory (os error
// 21)". Callers add their own meaning on top (missing as none, a UTF-8 check, a cap on the size).
// Takes no lock; safe from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "platform/file_handle.h"

namespace tavlen::base {

// The failure text for a path that names a pipe, socket or device.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

struct FileReadFailure {
  enum class Kind {
    missing,  // nothing at the path, or a name on the way is not a folder (ENOENT, ENOTDIR)
    failed,   // anything else
  };
  Kind kind = Kind::failed;
  int error_number = 0;  // the errno of the step that failed; 0 for a file that is not regular
  std::string text;      // the system's text, "<description> (os error N)", or kNotRegularFile
};

// The file opened for reading, checked to be a regular file.
std::expected<platform::FileHandle, FileReadFailure> open_file_for_reading(
    const std::filesystem::path& path);

// The file's bytes, at most `limit` of them: a longer file answers its first `limit` bytes, so a
// caller that caps the size passes its cap + 1 and refuses an answer longer than the cap.
std::expected<std::string, FileReadFailure> read_whole_file(
    const std::filesystem::path& path,
    std::size_t limit = std::numeric_limits<std::size_t>::max());

// The same for the entry `name` of the open folder `folder` (platform/beneath.h). A link there is
// not followed: it fails with the system's text for ELOOP.
std::expected<std::string, FileReadFailure> read_whole_file_at(
    int folder, std::string_view name, std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace tavlen::base
