// Writing, moving and trashing one picture of a channel, each guarded by a digest instead of a lock:
// a create never replaces what is at the name (a hard link fails on a taken name), a replace checks
// the digest before and right before the new content lands and puts the old content back when the
// file changed in between, and a move or trash first checks the digest the caller saw. Every step
// acts on names of folders opened from the channel root without following a link, so a linked
// folder on the way is refused and a folder swapped for a link meanwhile is never written through.
// Takes no lock; other writers may act on the same files at any time.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavlen::pictures {

enum class WriteOutcome { written, exists, changed };

// "written", "exists" or "changed".
std::string_view outcome_word(WriteOutcome outcome);

// Without `expected_sha` creates the picture only where nothing is; with it replaces the picture only
// while its digest equals `expected_sha` (exactly, letter case counting). Refusals in order:
// "not a picture path"; "picture larger than the server ever took" (over 26,214,400 bytes);
// resolve_in_channel's texts; "This channel's folder is no longer at {root}. Nothing was written.";
// "picture has no parent directory"; "invalid file name"; then the system's texts.
// With FolderFlush::caller the picture's folder is not flushed after its new name lands there: the
// caller flushes it (flush_picture_folder) before it answers, once for many writes in one folder.
enum class FolderFlush { each, caller };
std::expected<WriteOutcome, std::string> write_picture(const std::filesystem::path& root, std::string_view rel,
                                                       std::string_view content,
                                                       const std::optional<std::string>& expected_sha,
                                                       FolderFlush flush = FolderFlush::each);

// Flushes the folder that holds the picture `rel` (nothing when it cannot be opened).
void flush_picture_folder(const std::filesystem::path& root, std::string_view rel);

// True when the picture moved from `from` to `to`; false, nothing changed, when its digest is not
// `expected_sha` or anything is at `to`.
std::expected<bool, std::string> move_picture(const std::filesystem::path& root, std::string_view from,
                                              std::string_view to, std::string_view expected_sha);

// True when the picture went to `.context/trash/<stamp>/`; false, nothing changed, when its digest
// is not `expected_sha` (the stamp is checked only after that, by the trash).
std::expected<bool, std::string> trash_picture(const std::filesystem::path& root, std::string_view rel,
                                               std::string_view expected_sha, std::string_view stamp);

// "This channel's folder is no longer at {root}. Nothing was written." when `root`, links followed,
// is not a folder.
std::expected<void, std::string> check_channel_folder(const std::filesystem::path& root);

}  // namespace tavlen::pictures
