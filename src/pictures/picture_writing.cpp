#include "pictures/picture_writing.h"

#include <cerrno>
#include <system_error>

#include "base/atomic_writer.h"
#include "notes/trash.h"
#include "pictures/picture_paths.h"
#include "platform/hard_link.h"
#include "platform/os_error.h"
#include "platform/rename.h"
#include "platform/utf8.h"
#include "vaults/channel_paths.h"

namespace tavlen::pictures {
namespace {

namespace fs = std::filesystem;

// Exists when examining it without following a link succeeds, whatever it is.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

void remove_ignored(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

bool digest_is(const fs::path& path, std::string_view expected) {
  auto sha = file_sha256(path);
  return sha && *sha == expected;
}

std::expected<void, std::string> make_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  return {};
}

std::expected<WriteOutcome, std::string> create_picture(const fs::path& target, const fs::path& folder,
                                                        const WriteNames& names, std::string_view content) {
  if (entry_exists(target)) return WriteOutcome::exists;
  if (auto made = make_folders(folder); !made) return std::unexpected(std::move(made.error()));
  const fs::path temporary = folder / names.temporary;
  if (auto wrote = base::write_file_atomically(temporary, content); !wrote)
    return std::unexpected(std::move(wrote.error()));
  auto linked = platform::make_hard_link(temporary, target);
  remove_ignored(temporary);
  if (linked) return WriteOutcome::written;
  if (linked.error() == EEXIST) return WriteOutcome::exists;
  return std::unexpected(platform::os_error_text(linked.error()));
}

std::expected<WriteOutcome, std::string> replace_picture(const fs::path& target, const fs::path& folder,
                                                         const WriteNames& names, std::string_view content,
                                                         const std::string& expected_sha) {
  if (!digest_is(target, expected_sha)) return WriteOutcome::changed;
  const fs::path temporary = folder / names.temporary;
  const fs::path held = folder / names.held;
  if (auto wrote = base::write_file_atomically(temporary, content); !wrote)
    return std::unexpected(std::move(wrote.error()));
  if (!digest_is(target, expected_sha)) {
    remove_ignored(temporary);
    return WriteOutcome::changed;
  }
  // The old content keeps a second name, so a change made by another writer between the check and
  // the rename can be put back.
  const bool held_made = platform::make_hard_link(target, held).has_value();
  if (auto renamed = base::rename_temp_over(temporary, target); !renamed) {
    remove_ignored(temporary);
    if (held_made) remove_ignored(held);
    return std::unexpected(std::move(renamed.error()));
  }
  if (!held_made || !entry_exists(held)) return WriteOutcome::written;
  if (digest_is(held, expected_sha)) {
    remove_ignored(held);
    return WriteOutcome::written;
  }
  if (auto back = base::rename_temp_over(held, target); !back) return std::unexpected(std::move(back.error()));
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
  if (!fs::is_directory(root, ec))
    return std::unexpected("This channel's folder is no longer at " + root.string() + ". Nothing was written.");
  return {};
}

std::expected<WriteOutcome, std::string> write_picture(const fs::path& root, std::string_view rel,
                                                       std::string_view content,
                                                       const std::optional<std::string>& expected_sha) {
  if (auto checked = check_picture_path(root, rel); !checked) return std::unexpected(std::move(checked.error()));
  if (content.size() > kWriteLimit) return std::unexpected(std::string("picture larger than the server ever took"));
  auto target = vaults::resolve_in_channel(root, rel);
  if (!target) return std::unexpected(std::move(target.error()));
  if (auto folder = check_channel_folder(root); !folder) return std::unexpected(std::move(folder.error()));
  if (!target->has_parent_path()) return std::unexpected(std::string("picture has no parent directory"));
  const std::string name = target->filename().string();
  if (name.empty() || !platform::is_valid_utf8(name)) return std::unexpected(std::string("invalid file name"));
  const fs::path folder = target->parent_path();
  const WriteNames names = picture_write_names(name);
  if (!expected_sha) return create_picture(*target, folder, names, content);
  return replace_picture(*target, folder, names, content, *expected_sha);
}

std::expected<bool, std::string> move_picture(const fs::path& root, std::string_view from, std::string_view to,
                                              std::string_view expected_sha) {
  if (auto checked = check_picture_path(root, from); !checked) return std::unexpected(std::move(checked.error()));
  if (auto checked = check_picture_path(root, to); !checked) return std::unexpected(std::move(checked.error()));
  auto source = vaults::resolve_in_channel(root, from);
  if (!source) return std::unexpected(std::move(source.error()));
  auto destination = vaults::resolve_in_channel(root, to);
  if (!destination) return std::unexpected(std::move(destination.error()));
  if (auto folder = check_channel_folder(root); !folder) return std::unexpected(std::move(folder.error()));
  if (!digest_is(*source, expected_sha)) return false;
  if (entry_exists(*destination)) return false;
  if (auto made = make_folders(destination->parent_path()); !made) return std::unexpected(std::move(made.error()));
  auto linked = platform::make_hard_link(*source, *destination);
  if (linked) {
    std::error_code ec;
    if (fs::remove(*source, ec) && !ec) return true;
    remove_ignored(*destination);
    return false;
  }
  if (linked.error() == EEXIST || entry_exists(*destination)) return false;
  // A file system without hard links: a rename that never replaces.
  if (auto moved = platform::rename_no_replace(*source, *destination); !moved) {
    if (moved.error().kind == platform::RenameFailure::Exists) return false;
    return std::unexpected(std::move(moved.error().message));
  }
  return true;
}

std::expected<bool, std::string> trash_picture(const fs::path& root, std::string_view rel,
                                               std::string_view expected_sha, std::string_view stamp) {
  if (auto checked = check_picture_path(root, rel); !checked) return std::unexpected(std::move(checked.error()));
  auto path = vaults::resolve_in_channel(root, rel);
  if (!path) return std::unexpected(std::move(path.error()));
  if (!digest_is(*path, expected_sha)) return false;
  auto trashed = notes::trash_path(root, rel, stamp);
  if (!trashed) return std::unexpected(std::move(trashed.error()));
  return true;
}

}  // namespace tavlen::pictures
