#include "notes/note_file_writer.h"

#include <cerrno>
#include <system_error>

#include "base/atomic_writer.h"
#include "base/sha256.h"
#include "base/whole_file.h"
#include "core/error.h"
#include "core/log_pseudonym.h"
#include "notes/file_types.h"
#include "notes/text_check.h"
#include "platform/beneath.h"
#include "platform/flush.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "vaults/channel_paths.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::notes {
namespace fs = std::filesystem;

std::expected<void, std::string> check_channel_root(const fs::path& root) {
  std::error_code ec;
  if (fs::is_directory(root, ec)) return {};
  return std::unexpected("This channel's folder is no longer at " + platform::path_text_lossy(root) +
                         ". Nothing was written.");
}

std::vector<std::string_view> path_segments(std::string_view relative) {
  return platform::relative_names(relative);
}

bool is_inside_ignored_dir(const fs::path& root, std::string_view relative) {
  auto segments = path_segments(relative);
  for (std::size_t i = 0; i + 1 < segments.size(); ++i)
    if (vaults::is_ignored_dir_name(segments[i])) return true;
  if (segments.empty() || !vaults::is_ignored_dir_name(segments.back())) return false;
  if (segments.back().front() != '.') return true;
  auto types = file_types_for_folder(root);
  return classify_file_type(types->entries, relative) == nullptr;
}

std::expected<void, std::string> refuse_protected_entry(const fs::path& root,
                                                        const fs::path& resolved,
                                                        std::string_view relative) {
  auto inside = vaults::path_in_channel(resolved, root);
  if (inside && inside->empty()) return std::unexpected(std::string(kChannelRootRefused));
  // The resolved names, so that "\" (a separator to the resolver) cannot hide an ignored folder.
  std::string names = inside ? *inside : std::string(relative);
  if (is_inside_ignored_dir(root, names) || is_inside_ignored_dir(root, relative))
    return std::unexpected(core::isolate_text(relative) +
                           " is inside a folder the app leaves alone, so it was not changed.");
  return {};
}

std::expected<std::string, std::string> read_external_file_bytes(const fs::path& path) {
  constexpr std::size_t kCap = 67'108'864;
  auto bytes = base::read_whole_file(path, kCap + 1);
  if (!bytes) return std::unexpected("read external file failed: " + bytes.error().text);
  if (bytes->size() > kCap)
    return std::unexpected(std::string("read external file failed: the file is larger than 64 MiB"));
  return std::move(*bytes);
}

bool note_exists_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

std::string note_exists_error(int os_error) {
  if (os_error == EEXIST) return "a note with that name already exists";
  return platform::os_error_text(os_error);
}

namespace {

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

std::string io_error(std::string_view what, const fs::path& path, std::string_view cause) {
  return core::report_io_error(core::io_error_context(what, path), cause);
}

}  // namespace

std::expected<WriteOutcome, std::string> write_note_file(const fs::path& root,
                                                         std::string_view relative,
                                                         std::string_view content,
                                                         std::optional<std::string_view> expected_hash,
                                                         bool durable) {
  auto note = vaults::resolve_in_channel(root, relative);
  if (!note) return std::unexpected(std::move(note.error()));
  if (auto refused = refuse_protected_entry(root, *note, relative); !refused)
    return std::unexpected(std::move(refused.error()));
  if (auto present = check_channel_root(root); !present) return std::unexpected(present.error());
  fs::path parent = note->parent_path();
  if (parent.empty()) return std::unexpected(std::string("note has no parent directory"));
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(core::report_io_error(core::io_error_context("create the folder", parent), ec));
  if (!platform::is_valid_utf8(note->filename().native()))
    return std::unexpected(std::string("invalid file name"));

  auto temp = base::create_temp_file(parent);
  if (!temp) return std::unexpected(io_error("write the note", *note, temp.error()));
  if (auto wrote = base::write_temp_contents(std::move(temp->file), content, durable); !wrote) {
    remove_quietly(temp->path);
    return std::unexpected(io_error("write the note", *note, wrote.error()));
  }

  if (expected_hash) {
    auto current = base::read_whole_file(*note);
    if (current) {
      if (!base::sha256_hex_equal(base::note_sha256_hex(*current), *expected_hash)) {
        remove_quietly(temp->path);
        return WriteOutcome::changed;
      }
    } else if (current.error().error_number != ENOENT) {
      remove_quietly(temp->path);
      return std::unexpected(io_error("check the note before saving", *note, current.error().text));
    }
  } else {
    auto status = fs::symlink_status(*note, ec);
    if (!ec && fs::exists(status)) {
      TextVerdict verdict = text_check_cached(*note);
      if (verdict != TextVerdict::Text) {
        remove_quietly(temp->path);
        return std::unexpected(core::isolate_text(relative) + " " +
                               (verdict == TextVerdict::NotText ? "holds bytes that are not text"
                                                                : "could not be read") +
                               ", so it was not replaced.");
      }
    }
  }

  if (auto renamed = base::rename_temp_over(temp->path, *note); !renamed) {
    remove_quietly(temp->path);
    return std::unexpected(io_error("save the note", *note, renamed.error()));
  }
  // The rename is in place; a failed folder flush only weakens durability, the save stands.
  if (durable) (void)platform::flush_folder(parent);
  return WriteOutcome::written;
}

std::expected<bool, std::string> write_note_if_absent(const fs::path& root,
                                                      std::string_view relative,
                                                      std::string_view content) {
  auto note = vaults::resolve_in_channel(root, relative);
  if (!note) return std::unexpected(std::move(note.error()));
  if (auto refused = refuse_protected_entry(root, *note, relative); !refused)
    return std::unexpected(std::move(refused.error()));
  if (auto present = check_channel_root(root); !present) return std::unexpected(present.error());
  std::error_code ec;
  // A dangling link counts as something there too: nothing may be written through it.
  if (fs::exists(fs::symlink_status(*note, ec))) return false;
  auto wrote = write_note_file(root, relative, content, std::nullopt, false);
  if (!wrote) return std::unexpected(std::move(wrote.error()));
  return true;
}

std::expected<std::string, std::string> read_note_text(const fs::path& root,
                                                       std::string_view relative) {
  auto note = vaults::resolve_in_channel(root, relative);
  if (!note) return std::unexpected(std::move(note.error()));
  auto bytes = base::read_whole_file(*note);
  if (!bytes) return std::unexpected(io_error("read the note", *note, bytes.error().text));
  if (!platform::is_valid_utf8(*bytes))
    return std::unexpected(io_error("read the note", *note, "stream did not contain valid UTF-8"));
  return std::move(*bytes);
}

}  // namespace tavlen::notes
