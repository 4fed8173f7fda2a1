/*
 * Puts a picture's bytes at its name, moves it or hands it to the trash, relying on content
 * digests and on operations that fail on a taken name. The public functions check the path first,
 * then open the channel entry, and mostly work on the folder's descriptor and the entry's name
 * from there. A write without a digest links a finished temporary file to a free name; one with a
 * digest renames that file over the old picture and can undo this through a second name. Lost
 * races come back as outcomes (exists, changed or false), while errors carry a text.
 */
#include "pictures/picture_writing.h"

#include <cerrno>
#include <system_error>

#include "base/atomic_writer.h"
#include "base/sha256.h"
#include "base/whole_file.h"
#include "notes/trash.h"
#include "pictures/picture_paths.h"
#include "platform/beneath.h"
#include "platform/hard_link.h"
#include "platform/os_error.h"
#include "platform/rename.h"
#include "platform/utf8.h"
#include "vaults/channel_paths.h"

namespace tavlen::pictures {
namespace {

namespace fs = std::filesystem;
using OpenFailure = vaults::ChannelEntryError::Kind;

// Every step below acts on names of a folder opened from the channel root without following a
// link (vaults/channel_paths.h), so a folder swapped for a link meanwhile is never written through.

std::string no_longer_at(const fs::path& root) {
  return "This channel's folder is no longer at " + root.string() + ". Nothing was written.";
}

// The refusal as the page reads it: the channel's own words when its folder cannot be opened.
std::string entry_refusal(const fs::path& root, const vaults::ChannelEntryError& error) {
  if (error.kind == OpenFailure::no_root) return no_longer_at(root);
  return error.text;
}

// Exists when examining it without following a link succeeds, whatever it is.
bool entry_exists_at(int folder, std::string_view name) {
  auto status = platform::entry_status_at(folder, name);
  return status && status->kind != platform::EntryKind::Missing;
}

// Reads the whole file and compares the hex text exactly. A file that cannot be read counts as not
// matching, so callers treat a vanished picture like a changed one.
bool digest_is_at(int folder, std::string_view name, std::string_view expected) {
  auto bytes = base::read_whole_file_at(folder, name);
  return bytes && base::sha256_hex(*bytes) == expected;
}

void remove_ignored_at(int folder, std::string_view name) { (void)platform::remove_file_at(folder, name); }

// Writes `content` to the new file `temporary` of `folder` (never one that is there already) and
// flushes it to the disk; on failure nothing of it is left.
std::expected<void, std::string> write_temporary_at(int folder, const std::string& temporary,
                                                    std::string_view content) {
  // A taken name fails here and returns before any removal, so a file that another writer has
  // under this name stays untouched.
  auto file = platform::create_new_file_at(folder, temporary, 0666);
  if (!file) return std::unexpected(platform::os_error_text(file.error()));
  if (auto wrote = base::write_temp_contents(std::move(*file), content, true); !wrote) {
    remove_ignored_at(folder, temporary);
    return wrote;
  }
  return {};
}

using Opened = std::expected<vaults::ChannelEntry, vaults::ChannelEntryError>;

std::expected<WriteOutcome, std::string> create_picture(const fs::path& root, std::string_view rel, Opened entry,
                                                        const WriteNames& names, std::string_view content,
                                                        FolderFlush flush) {
  if (entry && entry->status.kind != platform::EntryKind::Missing) return WriteOutcome::exists;
  // A folder on the way is missing: make the folders, then look again.
  if (!entry) entry = vaults::open_channel_entry(root, rel, {.make_folders = true});
  if (!entry) return std::unexpected(entry_refusal(root, entry.error()));
  if (entry->status.kind != platform::EntryKind::Missing) return WriteOutcome::exists;
  const int folder = entry->folder.fd();
  if (auto wrote = write_temporary_at(folder, names.temporary, content); !wrote)
    return std::unexpected(std::move(wrote.error()));
  // The link gives the finished, flushed content its final name in one step and fails if the name
  // is taken. Readers therefore see no half-written picture, and a file that arrived after the
  // look above is not replaced.
  auto linked = platform::make_hard_link_at(folder, names.temporary, folder, entry->name);
  // After a successful link this drops only the spare name, as the content lives on under the
  // picture's name; after a failed one it deletes the content.
  remove_ignored_at(folder, names.temporary);
  // Answered once the new name is on the disk too: the sync record saved after it counts on it.
  if (linked) {
    if (flush == FolderFlush::each) base::flush_folder_after_write(folder);
    return WriteOutcome::written;
  }
  if (linked.error() == EEXIST) return WriteOutcome::exists;
  return std::unexpected(platform::os_error_text(linked.error()));
}

// Replaces by rename, with the digest checked before and after. Needs an entry that was opened
// successfully; an absent file in it simply fails the first digest check.
std::expected<WriteOutcome, std::string> replace_picture(const vaults::ChannelEntry& entry, const WriteNames& names,
                                                         std::string_view content, const std::string& expected_sha,
                                                         FolderFlush flush) {
  const int folder = entry.folder.fd();
  const std::string& name = entry.name;
  if (!digest_is_at(folder, name, expected_sha)) return WriteOutcome::changed;
  if (auto wrote = write_temporary_at(folder, names.temporary, content); !wrote)
    return std::unexpected(std::move(wrote.error()));
  // Checked again because writing and flushing take time in which the picture may have changed.
  if (!digest_is_at(folder, name, expected_sha)) {
    remove_ignored_at(folder, names.temporary);
    return WriteOutcome::changed;
  }
  // The old content keeps a second name, so a change made by another writer between the check and
  // the rename can be put back.
  const bool held_made = platform::make_hard_link_at(folder, name, folder, names.held).has_value();
  if (auto renamed = base::rename_temp_over_at(folder, names.temporary, name); !renamed) {
    remove_ignored_at(folder, names.temporary);
    if (held_made) remove_ignored_at(folder, names.held);
    return std::unexpected(std::move(renamed.error()));
  }
  if (flush == FolderFlush::each) base::flush_folder_after_write(folder);
  if (!held_made || !entry_exists_at(folder, names.held)) return WriteOutcome::written;
  // The held name leads to the file that was linked, even after the rename took its old name away.
  // An edit made in place since the second check therefore shows in this digest.
  if (digest_is_at(folder, names.held, expected_sha)) {
    remove_ignored_at(folder, names.held);
    return WriteOutcome::written;
  }
  // The rename puts the held content back and uses up the held name in the same step, so no
  // cleanup follows. The new content is dropped and the caller hears that the picture changed.
  if (auto back = base::rename_temp_over_at(folder, names.held, name); !back)
    return std::unexpected(std::move(back.error()));
  if (flush == FolderFlush::each) base::flush_folder_after_write(folder);
  return WriteOutcome::changed;
}

}  // namespace

std::string_view outcome_word(WriteOutcome outcome) {
  switch (outcome) {
    case WriteOutcome::written: return "written";
    case WriteOutcome::exists: return "exists";
    case WriteOutcome::changed: return "changed";
  }
  return "changed";
}

std::expected<void, std::string> check_channel_folder(const fs::path& root) {
  std::error_code ec;
  // The error_code form makes a failed query return false instead of throwing, so a folder that
  // cannot be examined is reported like an absent one.
  if (!fs::is_directory(root, ec)) return std::unexpected(no_longer_at(root));
  return {};
}

std::expected<WriteOutcome, std::string> write_picture(const fs::path& root, std::string_view rel,
                                                       std::string_view content,
                                                       const std::optional<std::string>& expected_sha,
                                                       FolderFlush flush) {
  if (auto checked = check_picture_path(root, rel); !checked) return std::unexpected(std::move(checked.error()));
  if (content.size() > kWriteLimit) return std::unexpected(std::string("picture larger than the server ever took"));
  auto target = vaults::check_channel_path(root, rel);
  if (!target) return std::unexpected(std::move(target.error()));
  // Opened without making folders, so a replace, or a write refused further down, leaves no new
  // folders behind.
  auto entry = vaults::open_channel_entry(root, rel);
  // Missing is the one failure that goes on: a create can make the folders, and a replace answers
  // changed.
  const bool folder_missing = !entry && entry.error().kind == OpenFailure::missing;
  if (!entry && !folder_missing) return std::unexpected(entry_refusal(root, entry.error()));
  if (!target->has_parent_path()) return std::unexpected(std::string("picture has no parent directory"));
  const std::string name = target->filename().string();
  if (name.empty() || !platform::is_valid_utf8(name)) return std::unexpected(std::string("invalid file name"));
  // Both helper names are used in the picture's own folder, which keeps the links and renames
  // within one file system.
  const WriteNames names = picture_write_names(name);
  if (!expected_sha) return create_picture(root, rel, std::move(entry), names, content, flush);
  if (folder_missing) return WriteOutcome::changed;  // no picture there to have the digest
  return replace_picture(*entry, names, content, *expected_sha, flush);
}

void flush_picture_folder(const fs::path& root, std::string_view rel) {
  if (auto entry = vaults::open_channel_entry(root, rel)) base::flush_folder_after_write(entry->folder.fd());
}

std::expected<bool, std::string> move_picture(const fs::path& root, std::string_view from, std::string_view to,
                                              std::string_view expected_sha) {
  if (auto checked = check_picture_path(root, from); !checked) return std::unexpected(std::move(checked.error()));
  if (auto checked = check_picture_path(root, to); !checked) return std::unexpected(std::move(checked.error()));
  for (std::string_view rel : {from, to})
    if (auto path = vaults::check_channel_path(root, rel); !path) return std::unexpected(std::move(path.error()));
  auto source = vaults::open_channel_entry(root, from);
  if (!source && source.error().kind != OpenFailure::missing) return std::unexpected(entry_refusal(root, source.error()));
  auto destination = vaults::open_channel_entry(root, to);
  if (!destination && destination.error().kind != OpenFailure::missing)
    return std::unexpected(entry_refusal(root, destination.error()));
  // The digest comes before any folder is made, so a mismatch leaves the destination side as it
  // was. A missing source counts as a mismatch.
  if (!source || !digest_is_at(source->folder.fd(), source->name, expected_sha)) return false;
  if (destination && destination->status.kind != platform::EntryKind::Missing) return false;
  if (!destination) {
    destination = vaults::open_channel_entry(root, to, {.make_folders = true});
    if (!destination) return std::unexpected(entry_refusal(root, destination.error()));
    if (destination->status.kind != platform::EntryKind::Missing) return false;
  }
  const int from_folder = source->folder.fd();
  const int to_folder = destination->folder.fd();
  // Link first, then remove the old name: the link fails on a taken destination, and the content
  // keeps at least one name between the two steps.
  auto linked = platform::make_hard_link_at(from_folder, source->name, to_folder, destination->name);
  if (linked) {
    if (platform::remove_file_at(from_folder, source->name)) return true;
    // The old name could not be removed, so the new one is taken back, to leave the picture at its
    // source alone.
    remove_ignored_at(to_folder, destination->name);
    return false;
  }
  // A link can fail with another error while something stands at the destination; that too is
  // answered as a taken name.
  if (linked.error() == EEXIST || entry_exists_at(to_folder, destination->name)) return false;
  // A file system without hard links: a rename that never replaces.
  if (auto moved = platform::rename_no_replace_at(from_folder, source->name, to_folder, destination->name); !moved) {
    if (moved.error().kind == platform::RenameFailure::Exists) return false;
    return std::unexpected(std::move(moved.error().message));
  }
  return true;
}

std::expected<bool, std::string> trash_picture(const fs::path& root, std::string_view rel,
                                               std::string_view expected_sha, std::string_view stamp) {
  if (auto checked = check_picture_path(root, rel); !checked) return std::unexpected(std::move(checked.error()));
  auto entry = vaults::open_channel_entry(root, rel);
  // Only a refused entry is an error here; a missing folder, or a channel root that is gone, falls
  // through to false below.
  if (!entry && entry.error().kind == OpenFailure::refused) return std::unexpected(std::move(entry.error().text));
  // A picture that cannot be reached cannot have the digest the caller saw.
  if (!entry || !digest_is_at(entry->folder.fd(), entry->name, expected_sha)) return false;
  auto trashed = notes::trash_path(root, rel, stamp);
  if (!trashed) return std::unexpected(std::move(trashed.error()));
  return true;
}

}  // namespace tavlen::pictures
