// The one writer of whole files: bytes go to a hidden temporary file beside the target
// ("." + 32 lower-case hex digits + ".tmp"), which is flushed and renamed over the target, and the
// folder is flushed after the rename. A reader sees the old file or the new one, never a mix.
// The three steps are offered apart for the note save and the import. Each step has a form by
// path and a form on an open folder (platform/beneath.h): the folder forms create, examine and
// rename only names of that folder, so a folder swapped for a link meanwhile is never written
// through. No function takes a lock; all are safe from any thread.
// Two writes to one target each use their own temporary file; the later rename wins.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_handle.h"

namespace tavlen::base {

// Writes `bytes` to `target` atomically, creating missing parent folders. Failures are one line:
// "target has no parent directory", "invalid file name" (last component not UTF-8),
// "the temporary file was replaced while it was written, so nothing was saved", or the system's
// error text ending in "(os error N)". On failure the temporary file is deleted.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view bytes);

// The same for the entry `name` of the open folder `folder`, which must exist. Once the rename
// has succeeded the file is in place: a failed flush of the folder after it is reported (below),
// not answered as a failure.
std::expected<void, std::string> write_file_atomically_at(int folder, std::string_view name,
                                                          std::string_view bytes);

// Where a folder flush that failed after the rename is reported, with the system's error text; the
// logger installs it. None installed: not reported.
using FolderFlushReport = void (*)(std::string_view error);
void install_folder_flush_report(FolderFlushReport report);

// A seam for tests: replaces the folder flush after the rename. None installed (the shipped
// program): the real flush runs.
using FolderFlushSeam = std::expected<void, std::string> (*)(int folder);
void install_folder_flush_seam(FolderFlushSeam seam);

// The flush of `folder` once a rename or a link has put a file in it, as write_file_atomically_at
// does after its rename: through the seam when one is installed; a failure is reported, not answered.
void flush_folder_after_write(int folder);

struct TempFile {
  std::filesystem::path path;
  platform::FileHandle file;  // open for writing only
};

struct TempFileAt {
  std::string name;           // in the folder it was made in
  platform::FileHandle file;  // open for writing only
};

// Creates a new temporary file in `folder` (fails if the name exists; not retried).
std::expected<TempFile, std::string> create_temp_file(const std::filesystem::path& folder);
std::expected<TempFileAt, std::string> create_temp_file_at(int folder);

// Writes all of `bytes` (interrupted writes are retried), flushes the file to the disk when
// `durable`, and closes the file in every case. Failures: the system error text.
std::expected<void, std::string> write_temp_contents(platform::FileHandle file,
                                                     std::string_view bytes, bool durable);

// Renames the temporary file over `target`, replacing it: the one replacing rename of the program.
// Refuses when the temporary path is gone or is now a folder or a link. Does not flush the folder.
std::expected<void, std::string> rename_temp_over(const std::filesystem::path& temporary,
                                                  const std::filesystem::path& target);
// The same within the open folder `folder`.
std::expected<void, std::string> rename_temp_over_at(int folder, std::string_view temporary,
                                                     std::string_view target);

// True exactly for "." + 32 lower-case hex digits + ".tmp".
bool is_temp_file_name(std::string_view name);

}  // namespace tavlen::base
