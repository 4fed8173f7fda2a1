/*
 * Reads, hashes and saves the notes of a channel through an open descriptor of their folder. A
 * save checks the path and its names, opens the entry, writes the text to a temporary file in the
 * same folder and then, under the folder's lock, compares the note with the expected hash and
 * renames the temporary file over it. Until that rename the old note is untouched, so an earlier
 * failure costs just the temporary file. Reads open the entry the same way but take no lock; the
 * waiting read looks again on a timer while another program is still writing.
 */
#include "notes/note_file_writer.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>

#include "base/atomic_writer.h"
#include "base/sha256.h"
#include "base/whole_file.h"
#include "core/error.h"
#include "core/log_pseudonym.h"
#include "core/runtime.h"
#include "notes/file_types.h"
#include "notes/text_check.h"
#include "platform/beneath.h"
#include "platform/file_lock.h"
#include "platform/flush.h"
#include "platform/open_writer.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "vaults/channel_paths.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::notes {
namespace fs = std::filesystem;

// A missing folder, a plain file in its place and a failed lookup all give the same refusal,
// because the error code form of is_directory answers false for each of them instead of throwing.
std::expected<void, std::string> check_channel_root(const fs::path& root) {
  std::error_code ec;
  if (fs::is_directory(root, ec)) return {};
  return std::unexpected("This channel's folder is no longer at " + platform::path_text_lossy(root) +
                         ". Nothing was written.");
}

// The names are views into the text passed in, which must outlive them.
std::vector<std::string_view> path_segments(std::string_view relative) {
  return platform::relative_names(relative);
}

namespace {

// Whether a segment of `segments` above the last is an ignored folder name.
bool has_ignored_parent(const std::vector<std::string_view>& segments) {
  // Written as `i + 1 < size()` because `size() - 1` would wrap around to a huge number for an
  // empty list. For "build/a.md" it looks at "build" and leaves out "a.md".
  for (std::size_t i = 0; i + 1 < segments.size(); ++i)
    if (vaults::is_ignored_dir_name(segments[i])) return true;
  return false;
}

}  // namespace

// Despite its name, this is also true for an entry whose own last name is ignored. Parents are
// judged first, so a known file type cannot rescue a note below an ignored folder.
bool is_inside_ignored_dir(const fs::path& root, std::string_view relative) {
  auto segments = path_segments(relative);
  if (has_ignored_parent(segments)) return true;
  if (segments.empty() || !vaults::is_ignored_dir_name(segments.back())) return false;
  // An ignored name without a leading dot, such as "build", is settled here. One with a dot may
  // still be a file the user works with, so it stays ignored just when none of the folder's file
  // types matches it; the type list is fetched for this case alone.
  if (segments.back().front() != '.') return true;
  auto types = file_types_for_folder(root);
  return classify_file_type(types->entries, relative) == nullptr;
}

std::expected<void, std::string> refuse_protected_entry(const fs::path& root,
                                                        const fs::path& resolved,
                                                        std::string_view relative) {
  // An empty result is the channel's folder itself, which no change may target. When `resolved`
  // does not lie under `root`, the names fall back to the text as given.
  auto inside = vaults::path_in_channel(resolved, root);
  if (inside && inside->empty()) return std::unexpected(std::string(kChannelRootRefused));
  // The resolved names, so that "\" (a separator to the resolver) cannot hide an ignored folder.
  std::string names = inside ? *inside : std::string(relative);
  // Both spellings are judged, and one ignored spelling is enough to refuse. Everything below this
  // line just chooses the message.
  if (!is_inside_ignored_dir(root, names) && !is_inside_ignored_dir(root, relative)) return {};
  // An entry whose own name is left out (a rename to ".x" or "build") is not inside anything.
  if (has_ignored_parent(path_segments(names)) || has_ignored_parent(path_segments(relative)))
    return std::unexpected(core::isolate_text(relative) +
                           " is inside a folder the app leaves alone, so it was not changed.");
  // Reached when the last name alone is the reason, as with "docs/build" where "docs" is an
  // ordinary folder.
  return std::unexpected(core::isolate_text(relative) +
                         " has a name the app leaves alone (it begins with a dot, or tools keep a folder by"
                         " that name, as node_modules or build), so it was not changed.");
}

std::expected<std::string, std::string> read_external_file_bytes(const fs::path& path) {
  // The cap is 64 * 1024 * 1024 bytes. The reader is given one byte more, so that a file exactly
  // at the cap can be told from a larger one: 67,108,864 bytes pass and 67,108,865 are refused.
  constexpr std::size_t kCap = 67'108'864;
  auto bytes = base::read_whole_file(path, kCap + 1);
  if (!bytes) return std::unexpected("read external file failed: " + bytes.error().text);
  if (bytes->size() > kCap)
    return std::unexpected(std::string("read external file failed: the file is larger than 64 MiB"));
  return std::move(*bytes);
}

std::expected<bool, std::string> note_exists_in_channel(const fs::path& root, std::string_view relative) {
  auto entry = vaults::open_channel_entry(root, relative);
  if (!entry) {
    // Other failures, such as a missing parent folder, mean that no note can be found there and
    // count as false; a refused path is a mistake of the caller and is reported.
    if (entry.error().kind == vaults::ChannelEntryError::Kind::refused)
      return std::unexpected(std::move(entry.error().text));
    return false;
  }
  return entry->status.kind == platform::EntryKind::File;
}

// EEXIST gets a sentence that makes sense to someone naming a note; other codes keep the system's
// own text.
std::string note_exists_error(int os_error) {
  if (os_error == EEXIST) return "a note with that name already exists";
  return platform::os_error_text(os_error);
}

std::string entry_failure_text(const fs::path& root, const vaults::ChannelEntryError& error) {
  if (error.kind == vaults::ChannelEntryError::Kind::no_root) return check_channel_root(root).error();
  return error.text;
}

// Opens an entry that is about to be changed. Both refusals come before the open, because the open
// may create missing folders when asked to, and a refused path must not leave new folders behind.
std::expected<vaults::ChannelEntry, vaults::ChannelEntryError> open_changeable_entry(
    const fs::path& root, std::string_view relative, vaults::ChannelEntryOptions options) {
  using Kind = vaults::ChannelEntryError::Kind;
  auto path = vaults::check_channel_path(root, relative);
  if (!path) return std::unexpected(vaults::ChannelEntryError{Kind::refused, std::move(path.error()), {}});
  if (auto refused = refuse_protected_entry(root, *path, relative); !refused)
    return std::unexpected(vaults::ChannelEntryError{Kind::refused, std::move(refused.error()), *path});
  return vaults::open_channel_entry(root, relative, options);
}

namespace {

// No time means no writer was reported. The system clock is used because the stored time counts
// from its epoch. A time slightly in the future gives a negative difference and so counts as
// recent.
bool changed_lately(std::optional<std::int64_t> changed_ns) {
  if (!changed_ns) return false;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return now - std::chrono::nanoseconds(*changed_ns) < kWriteSettle;
}

}  // namespace

bool note_being_written_at(int folder, std::string_view name) {
  return changed_lately(platform::open_writer_last_change_at(folder, name));
}

bool note_being_written(const fs::path& path) { return changed_lately(platform::open_writer_last_change(path)); }

namespace {

// How long a save waits for another writer of the same folder to finish its check and rename.
constexpr std::chrono::seconds kLockPatience{10};

std::string io_error(std::string_view what, const fs::path& path, std::string_view cause) {
  return core::report_io_error(core::io_error_context(what, path), cause);
}

// The refusal of a save without a hash over something that is not text.
std::expected<void, std::string> refuse_non_text(int folder, const std::string& name, const fs::path& note,
                                                 std::string_view relative) {
  // With nothing at the name there are no bytes to lose, so a new note passes without a text
  // check.
  auto status = platform::entry_status_at(folder, name);
  if (!status || status->kind == platform::EntryKind::Missing) return {};
  // Anything but a clear verdict of text refuses the save. A file that could not be read is
  // refused too, with its own wording, since nobody can say what would be lost.
  TextVerdict verdict = text_check_cached_at(folder, name, note);
  if (verdict == TextVerdict::Text) return {};
  return std::unexpected(core::isolate_text(relative) + " " +
                         (verdict == TextVerdict::NotText ? "holds bytes that are not text"
                                                          : "could not be read") +
                         ", so it was not replaced.");
}

// Whether nothing is at `name` in the folder (an entry that cannot be looked at counts as there).
bool entry_missing_at(int folder, const std::string& name) {
  auto status = platform::entry_status_at(folder, name);
  return status && status->kind == platform::EntryKind::Missing;
}

// The guard and the rename, as one step for every writer of the folder: from the check to the
// rename the folder's lock is held, so no other save of the note can check or rename meanwhile.
std::expected<WriteOutcome, std::string> check_and_rename(int folder, const std::string& temp,
                                                          const std::string& name, const fs::path& note,
                                                          std::optional<std::string_view> expected_hash,
                                                          std::string_view relative, bool must_exist) {
  auto lock = platform::lock_exclusive(folder, kLockPatience);
  if (!lock) return std::unexpected(io_error("save the note", note, lock.error()));
  // While another program is writing, the file may hold half of its new text, and a hash of that
  // would prove nothing, so the save is answered as a conflict.
  if (expected_hash && note_being_written_at(folder, name)) return WriteOutcome::changed;
  if (expected_hash) {
    // The note is read again under the lock, not judged by an earlier look. If the caller's hash
    // is of "A" and the file now holds "B", the hashes differ and "B" stays.
    auto current = base::read_whole_file_at(folder, name);
    if (current) {
      if (!base::sha256_hex_equal(base::note_sha256_hex(*current), *expected_hash))
        return WriteOutcome::changed;
    } else if (current.error().error_number != ENOENT) {
      // A note that exists but cannot be read cannot be compared, so the save fails. ENOENT is
      // different: with no note left there is nothing to overwrite, and the save goes on unless
      // `must_exist` is set.
      return std::unexpected(io_error("check the note before saving", note, current.error().text));
    } else if (must_exist) {
      return WriteOutcome::gone;
    }
  } else if (must_exist && entry_missing_at(folder, name)) {
    // Asked again although write_note_file has looked before: the note may have been deleted while
    // the text was written or the lock was awaited.
    return WriteOutcome::gone;
  } else if (auto text = refuse_non_text(folder, name, note, relative); !text) {
    return std::unexpected(std::move(text.error()));
  }
  // From here the new text is the note. The temporary name no longer exists after a success, so
  // the caller cleans up on other outcomes alone.
  if (auto renamed = base::rename_temp_over_at(folder, temp, name); !renamed)
    return std::unexpected(io_error("save the note", note, renamed.error()));
  return WriteOutcome::written;
}

}  // namespace

std::expected<WriteOutcome, std::string> write_note_file(const fs::path& root,
                                                         std::string_view relative,
                                                         std::string_view content,
                                                         std::optional<std::string_view> expected_hash,
                                                         bool durable, bool must_exist) {
  using Kind = vaults::ChannelEntryError::Kind;
  // A save that must find its note does not make folders; otherwise saving a note whose folder was
  // just deleted would bring the empty folder back.
  auto entry = open_changeable_entry(root, relative, {.make_folders = !must_exist});
  // A missing folder on the way means the note is missing as well, which is an outcome for the
  // caller and not an error.
  if (!entry && must_exist && entry.error().kind == Kind::missing) return WriteOutcome::gone;
  if (!entry) {
    // The failure is reported as one of creating the folder, so the message names the parent and
    // not the note.
    if (entry.error().kind == Kind::failed)
      return std::unexpected(io_error("create the folder", entry.error().path.parent_path(), entry.error().text));
    return std::unexpected(entry_failure_text(root, entry.error()));
  }
  const fs::path& note = entry->path;
  if (note.parent_path().empty()) return std::unexpected(std::string("note has no parent directory"));
  const int folder = entry->folder.fd();
  const std::string& name = entry->name;
  if (!platform::is_valid_utf8(name)) return std::unexpected(std::string("invalid file name"));

  // The note this save replaces: one this process may not write is left alone, and the new file
  // takes over its mode, owner and group.
  const platform::EntryStatus& replaced = entry->status;
  if (must_exist && replaced.kind == platform::EntryKind::Missing) return WriteOutcome::gone;
  if (replaced.kind == platform::EntryKind::File) {
    // A rename needs write permission on the folder, not on the file it replaces, so without this
    // check a read-only note would be replaced silently.
    if (auto writable = platform::may_write_at(folder, name); !writable)
      return std::unexpected(core::report_io_error(core::io_error_context("save the note", note), writable.error()));
  }
  // In the note's own folder, so that the final rename stays within one file system and can
  // replace the note in one step.
  auto temp = base::create_temp_file_at(folder);
  if (!temp) return std::unexpected(io_error("write the note", note, temp.error()));
  // Uses just the temporary file's name, which stays valid after `temp->file` has been moved into
  // the writer below.
  auto remove_temp = [&] { (void)platform::remove_file_at(folder, temp->name); };
  if (replaced.kind == platform::EntryKind::File) {
    // Done while the temporary file is still empty, so the text is not put into a file with other
    // permissions than the note had.
    if (auto kept = platform::copy_mode_and_owner(temp->file.fd(), replaced.mode, replaced.owner,
                                                  replaced.group);
        !kept) {
      remove_temp();
      return std::unexpected(core::report_io_error(core::io_error_context("write the note", note), kept.error()));
    }
  }
  if (auto wrote = base::write_temp_contents(std::move(temp->file), content, durable); !wrote) {
    remove_temp();
    return std::unexpected(io_error("write the note", note, wrote.error()));
  }

  // "changed" and "gone" are successful results that renamed nothing, so they need the same
  // cleanup as an error. Testing for an error alone would leave a temporary file in the user's
  // folder at each conflict.
  if (auto placed = check_and_rename(folder, temp->name, name, note, expected_hash, relative, must_exist);
      !placed || *placed != WriteOutcome::written) {
    remove_temp();
    return placed;
  }
  // The rename is in place; a failed folder flush only weakens durability, the save stands.
  if (durable) (void)platform::flush_open_folder(folder);
  return WriteOutcome::written;
}

std::expected<bool, std::string> write_note_if_absent(const fs::path& root,
                                                      std::string_view relative,
                                                      std::string_view content) {
  using Kind = vaults::ChannelEntryError::Kind;
  // A missing entry is the case this function exists for, so that error goes on to the write; a
  // refusal or another failure ends here.
  auto entry = open_changeable_entry(root, relative);
  if (!entry && entry.error().kind != Kind::missing)
    return std::unexpected(entry_failure_text(root, entry.error()));
  // Anything there, a dangling link too, counts: nothing may be written through it.
  if (entry && entry->status.kind != platform::EntryKind::Missing) return false;
  auto wrote = write_note_file(root, relative, content, std::nullopt, false);
  if (!wrote) return std::unexpected(std::move(wrote.error()));
  return true;
}

// Hashes with the same function the save's check uses, so the result can serve as the
// `expected_hash` of a later save. Every failure gives an empty result, without a reason.
std::optional<std::string> note_file_hash(const fs::path& root, std::string_view relative) {
  auto entry = vaults::open_channel_entry(root, relative);
  if (!entry) return std::nullopt;
  auto bytes = base::read_whole_file_at(entry->folder.fd(), entry->name);
  if (!bytes) return std::nullopt;
  return base::note_sha256_hex(*bytes);
}

namespace {

// How often a read looks again whether another program's save is done.
constexpr std::chrono::milliseconds kWriteWaitStep{20};

// A refusal is already a sentence for the user and passes unchanged; other failures gain the
// action and the path.
std::expected<vaults::ChannelEntry, std::string> open_note_to_read(const fs::path& root, std::string_view relative) {
  auto entry = vaults::open_channel_entry(root, relative);
  if (!entry) {
    if (entry.error().kind == vaults::ChannelEntryError::Kind::refused)
      return std::unexpected(std::move(entry.error().text));
    return std::unexpected(io_error("read the note", entry.error().path, entry.error().text));
  }
  return std::move(*entry);
}

// Looks the name up in the open folder at the moment of reading, so a note replaced by a rename
// during the wait is read in its new form. Bytes that are not UTF-8 fail the read, since the
// result is handed on as text.
std::expected<std::string, std::string> read_open_note(const vaults::ChannelEntry& entry) {
  auto bytes = base::read_whole_file_at(entry.folder.fd(), entry.name);
  if (!bytes) return std::unexpected(io_error("read the note", entry.path, bytes.error().text));
  if (!platform::is_valid_utf8(*bytes))
    return std::unexpected(io_error("read the note", entry.path, "stream did not contain valid UTF-8"));
  return std::move(*bytes);
}

// A read waiting for another program's save of its note to end.
struct WaitingRead {
  // Keeps the folder open between looks, so the path is not walked again.
  vaults::ChannelEntry entry;
  // On the steady clock, so setting the computer's time neither stretches nor cuts the wait.
  std::chrono::steady_clock::time_point give_up;
  NoteTextDone done;
};

// Reads the note once it is no longer being written or the wait is over; until then looks again
// after kWriteWaitStep, on the runtime's timer.
void read_when_written(std::unique_ptr<WaitingRead> read) {
  // The deadline ends the waiting, not the read: a note still being written by then is read as it
  // stands.
  if (note_being_written_at(read->entry.folder.fd(), read->entry.name) &&
      std::chrono::steady_clock::now() < read->give_up) {
    // Each look is a new timer task that takes over the state, so there is one owner at a time and
    // no thread sleeps in between.
    core::Runtime::shared().spawn_after(kWriteWaitStep,
                                        [read = std::move(read)]() mutable { read_when_written(std::move(read)); });
    return;
  }
  read->done(read_open_note(read->entry));
}

}  // namespace

// Reads at once, whether or not another program is writing the note.
std::expected<std::string, std::string> read_note_text(const fs::path& root, std::string_view relative) {
  auto entry = open_note_to_read(root, relative);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return read_open_note(*entry);
}

void read_note_text_when_written(const fs::path& root, std::string_view relative, NoteTextDone done) {
  auto entry = open_note_to_read(root, relative);
  if (!entry) return done(std::unexpected(std::move(entry.error())));
  // The deadline is set once here, so repeated looks cannot extend it. The entry carries its own
  // descriptor and name, so `root` and `relative` need not outlive this call. `done` may already
  // run inside it when the note is not being written.
  read_when_written(std::make_unique<WaitingRead>(
      WaitingRead{std::move(*entry), std::chrono::steady_clock::now() + kLongestWriteWait, std::move(done)}));
}

}  // namespace tavlen::notes
