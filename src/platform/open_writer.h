// Whether another program is writing a file right now. A program that saves a file in place
// truncates it and writes its text, sometimes in parts with pauses between, holding its handle
// open from the first byte to the last: until it closes the handle the file may hold only part of
// the text being written, and a file put in its place meanwhile gets none of the rest.
// No state, no lock; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tavlen::platform {

// When the regular file `name` in the open folder `folder` (a link not followed) has a handle open
// for writing, by any process (this one too): the time of its last change, in nanoseconds since
// 1970 (its status change time, which the system stamps itself on every write). Nothing when no
// handle is open for writing, and when that cannot be told: the entry is not a regular file or
// cannot be opened, or the system gives no answer for it (Linux asks for a read lease, which it
// refuses while a writer's handle is open; only the file's owner may ask, and some file systems
// give no leases).
std::optional<std::int64_t> open_writer_last_change_at(int folder, std::string_view name);

// The same for the file at the absolute `path`, a link at its end not followed.
std::optional<std::int64_t> open_writer_last_change(const std::filesystem::path& path);

}  // namespace tavlen::platform
