// Copying a folder in: the copy is built in a staging folder beside the new place that holds the
// marker file "this-folder-is-an-unfinished-copy.txt" while it fills, and is renamed into place
// (never replacing) only when whole, so a half copy never stands at the new place. Any failure
// after the staging folder exists removes it again; only a process that ends mid-copy leaves it,
// marked. Also the checks around a copy: the left-out files, free space, the inside test.
// The folder copied is only read. No lock; thread-safe (a process-wide counter names staging
// folders).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/beneath.h"

namespace tavlen::bring_in {

inline constexpr const char* kUnfinishedCopyMarker = "this-folder-is-an-unfinished-copy.txt";

// A failure of a move or a copy on disk. `file` and `why` only for one file that could not be
// copied; `text` is then "{file}: {why}".
struct MoveFailure {
  enum class Kind { invalid_input, already_exists, other_disk, system } kind = Kind::system;
  std::string text;
  std::optional<std::string> file;
  std::optional<std::string> why;
};

// The entry's own metadata (a link not followed) can be read and shows something, a dangling
// link included.
bool is_anything_at(const std::filesystem::path& path);

// The entry between double quotes, backslashes and quotes escaped, controls written out.
std::string quoted_entry(const std::string& entry);

// The first left-out entry that is no relative "/"-separated path of names:
// "{entry} is not a file inside the folder, so it cannot be left out."
std::optional<std::string> check_left_out_form(const std::vector<std::string>& entries);

// The form test, then each entry against the folder: one that reaches a link on its way (itself
// included) or names a folder is refused. Answers the entries as relative paths, in order.
std::expected<std::vector<std::filesystem::path>, std::string> check_left_out(
    const std::filesystem::path& folder, const std::vector<std::string>& entries);

// The nearest existing ancestor made canonical, the names below it joined on.
std::filesystem::path canonical_as_far_as_exists(const std::filesystem::path& path);

// Fails with "the new place is inside the folder itself" when `place` is `folder` or lies in it.
std::expected<void, MoveFailure> is_inside_folder(const std::filesystem::path& folder,
                                                  const std::filesystem::path& place);

// The refusal when the disk of `folder` has fewer than `needed` bytes free to this user; none when
// it has enough or cannot be asked.
std::optional<std::string> check_copy_space(std::uint64_t needed, const std::filesystem::path& folder);

// What the copy passes over besides links, as the census lists it: pipes, sockets, devices and
// the kernel's own files.
inline constexpr const char* kSpecialFilesLabel = "special files";

// True for one of the kernel's own files (those under /proc): it says it is empty and reads on.
bool is_kernel_file(const platform::OpenRegularFile& file);

// The marker's text, for a person who finds a staging folder a stopped copy left.
std::string unfinished_copy_marker_text();

// The process id in a staging folder's name ".{name}.partial-{pid}-{time}-{counter}"; none for a
// name of any other shape.
std::optional<std::uint64_t> staging_folder_process(std::string_view name);

// Copies `folder` to `place` (which must not exist) without the left-out files, without links and
// without pipes, sockets, devices or the kernel's own files (those that say they are empty and
// read on). Every folder is read through descriptors opened without following a link, so a folder
// swapped for a link during the copy is not entered.
std::expected<void, MoveFailure> copy_folder_in(const std::filesystem::path& folder,
                                                const std::filesystem::path& place,
                                                const std::vector<std::filesystem::path>& left_out);

}  // namespace tavlen::bring_in
