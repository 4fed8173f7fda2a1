// Whole-note reads and the guarded note save: a temporary file beside the note, renamed over it
// only when the note still has the hash the editor last read (or, without a hash, still holds
// text). Also the checks every note, folder and trash writer shares: the channel folder must still
// be there, and the channel's own folder and the folders the app leaves alone are never changed.
//
// Relative paths come from the page ("/" between names) and reach the disk only through
// `vaults::open_channel_entry`: every read, write and rename is an *at call on a folder opened by
// descriptor, so a folder swapped for a link meanwhile cannot lead outside the channel.
//
// Locks: a save holds the advisory lock of the note's folder (platform/file_lock.h) from the
// expected-hash check to the rename, so two saves of one note, from this process or another, never
// both pass the check against the same text. No other lock is taken; the text test's cache has its
// own. A read that waits for another program's save to end holds no lock while it waits.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vaults/channel_paths.h"

namespace tavlen::notes {

// `gone`: a save that must find the note found nothing at its path (nothing written).
enum class WriteOutcome { written, changed, gone };

inline constexpr std::string_view kChannelRootRefused =
    "The channel's own folder can't be changed this way. Nothing was changed.";

// "This channel's folder is no longer at {root}. Nothing was written." unless `root` (links
// followed) is a folder.
std::expected<void, std::string> check_channel_root(const std::filesystem::path& root);

// The non-empty "/"-separated segments of a relative path (a backslash is an ordinary character).
std::vector<std::string_view> path_segments(std::string_view relative);

// True when a "/"-segment of `relative` above the last is an ignored folder name, or the last one
// is and either does not begin with "." or is a dot-name of no registered file type.
bool is_inside_ignored_dir(const std::filesystem::path& root, std::string_view relative);

// The refusals shared by every writer, renamer and deleter, for the resolved entry `resolved`:
// kChannelRootRefused for the channel's folder itself, "{relative} is inside a folder the app
// leaves alone, so it was not changed." for an entry inside an ignored folder, and "{relative} has
// a name the app leaves alone (…), so it was not changed." for one whose own name is ignored. Looks
// only at the path texts.
std::expected<void, std::string> refuse_protected_entry(const std::filesystem::path& root,
                                                        const std::filesystem::path& resolved,
                                                        std::string_view relative);

// The text of a failure to reach an entry: the refusal itself, the channel-root check's text when
// the channel's folder is gone, else the system's text.
std::string entry_failure_text(const std::filesystem::path& root, const vaults::ChannelEntryError& error);

// The entry of `relative` opened for a change: the path checked, `refuse_protected_entry`, then
// `vaults::open_channel_entry` with `options`. Refusals come back with the kind `refused`.
std::expected<vaults::ChannelEntry, vaults::ChannelEntryError> open_changeable_entry(
    const std::filesystem::path& root, std::string_view relative,
    vaults::ChannelEntryOptions options = {});

// Another program's save of a note is taken whole. A note whose handle another writer holds open
// (platform/open_writer.h) and that changed less than kWriteSettle ago is still being written: it
// may hold only part of the text. A writer idle for longer (a program that keeps the file open)
// holds nothing up.
inline constexpr std::chrono::milliseconds kWriteSettle{1000};
// The longest a read waits for such a writer to finish.
inline constexpr std::chrono::milliseconds kLongestWriteWait{5000};

// Whether the entry `name` of the open folder `folder` is still being written, as above.
bool note_being_written_at(int folder, std::string_view name);
// The same for the file at the absolute `path` (a link at its end not followed).
bool note_being_written(const std::filesystem::path& path);

// The guarded save. Creates missing parent folders; flushes the file (and the folder after the
// rename) only when `durable`. `changed` when the note's current hash differs from
// `expected_hash` (nothing written, no temporary file left). The new file keeps the replaced
// note's mode (and owner and group where this process may set them); a note this process may
// not write is refused ("Couldn't save the note {path}: Permission denied (os error 13)").
// With `must_exist` it makes neither the note nor a folder on the way: a note that left its path
// (renamed or removed on disk since the caller looked) answers `gone`, checked under the same
// folder lock as the hash. A guarded save of a note still being written answers `changed` too:
// the rename would leave the rest of the other program's text in a file no longer there.
std::expected<WriteOutcome, std::string> write_note_file(const std::filesystem::path& root,
                                                         std::string_view relative,
                                                         std::string_view content,
                                                         std::optional<std::string_view> expected_hash,
                                                         bool durable, bool must_exist = false);

// Writes the note, unflushed, only when nothing (file, folder or link) is at the path: true when
// it wrote.
std::expected<bool, std::string> write_note_if_absent(const std::filesystem::path& root,
                                                      std::string_view relative,
                                                      std::string_view content);

// The note's whole text as it is now; "Couldn't read the note {path}: {cause}" when it cannot be
// read or is not valid UTF-8 ("stream did not contain valid UTF-8").
std::expected<std::string, std::string> read_note_text(const std::filesystem::path& root,
                                                       std::string_view relative);

using NoteTextDone = std::move_only_function<void(std::expected<std::string, std::string>)>;

// read_note_text handed to `done`, but of a note still being written only once its writer is done
// (or after kLongestWriteWait), so a save in parts is never read half done. Such a note is looked
// at again on the runtime's timer: `done` then runs later on a worker, and no thread waits
// meanwhile, so reads of notes kept open and written hold up no other work. Otherwise `done` runs
// before this returns.
void read_note_text_when_written(const std::filesystem::path& root, std::string_view relative,
                                 NoteTextDone done);

// The lower-case hex SHA-256 of the bytes of the file at `relative`; nothing when the path is
// refused or no file there can be read.
std::optional<std::string> note_file_hash(const std::filesystem::path& root, std::string_view relative);

// True when a regular file is at `relative` (not a link). Refusals: resolve_in_channel's texts.
std::expected<bool, std::string> note_exists_in_channel(const std::filesystem::path& root,
                                                        std::string_view relative);

// "a note with that name already exists" for EEXIST, else the system text.
std::string note_exists_error(int os_error);

// The bytes of any file by its full path, for `read_external_file`: "read external file failed:
// {cause}", or "... the file is larger than 64 MiB" above 67,108,864 bytes.
std::expected<std::string, std::string> read_external_file_bytes(const std::filesystem::path& path);

}  // namespace tavlen::notes
