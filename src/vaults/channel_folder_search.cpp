/*
 * Recognises channel folders by their `.context` entry and gathers them with one walk. The two
 * tests on that entry lean opposite ways: is_synced_channel_context takes doubt as yes, so a
 * folder that cannot be examined still counts as a channel, while is_app_context needs positive
 * proof. find_channel_folders joins known and found folders, drops the root, and marks an
 * unfinished walk with a last entry that refuse_nested_channels looks for.
 */
#include "vaults/channel_folder_search.h"

#include <algorithm>
#include <fstream>
#include <string_view>

#include "json/reader.h"
#include "platform/paths.h"
#include "platform/links.h"
#include "platform/walk.h"
#include "vaults/channel_folder_guards.h"
#include "vaults/channel_identity_record.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;

namespace {

// The length is given so that the closing NUL counts as the sixteenth byte.
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

// /a//b/./ gives "/", "a", "b"; a ".." stays, so /a/../b and /b differ.
std::vector<std::string> written_components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    parts.push_back(name);
  }
  return parts;
}

bool entry_exists(const fs::path& path) {
  auto kind = platform::entry_kind(path, false);
  return !kind || *kind != platform::EntryKind::Missing;
}

bool begins_with_sqlite_header(const fs::path& file) {
  auto kind = platform::entry_kind(file, false);
  // Opening a pipe could block, so anything but a plain file is turned away first.
  if (!kind || *kind != platform::EntryKind::File) return false;
  // Only the header is read: an index may be large.
  std::ifstream in(file, std::ios::binary);
  char head[16] = {};
  in.read(head, sizeof head);
  // A file under 16 bytes, or one that fails to open, yields a smaller count and does not match.
  return in.gcount() == sizeof head && std::string_view(head, sizeof head) == kSqliteHeader;
}

bool is_channel_folder(const fs::path& folder) {
  const fs::path context = folder / ".context";
  if (!entry_exists(context)) return false;
  return is_synced_channel_context(context) || entry_exists(context / "index.sqlite");
}

}  // namespace

bool is_synced_channel_context(const fs::path& context) {
  auto kind = platform::entry_kind(context, false);
  if (!kind || *kind == platform::EntryKind::Link) return true;
  if (*kind != platform::EntryKind::Folder) return false;
  auto bytes = read_file_if_present(context / "config.json");
  if (!bytes) return true;
  // An absent config is no sign of syncing, unlike an unreadable one, which answered yes above.
  if (!*bytes) return false;
  auto record = json::parse(**bytes);
  if (!record || !record->is_object()) return true;
  const json::Value* id = record->find("serverVaultId");
  // A value that is not a string has no text and so differs from the empty view: an id of 7 counts
  // as synced.
  if (id != nullptr && !id->is_null() && id->as_string() != std::string_view()) return true;
  const json::Value* detached = record->find("detachedFrom");
  return detached != nullptr && !detached->is_null();
}

bool is_app_context(const fs::path& context) {
  auto kind = platform::entry_kind(context, false);
  if (!kind || *kind != platform::EntryKind::Folder) return false;
  if (auto bytes = read_file_if_present(context / "config.json"); bytes && *bytes) {
    if (auto record = json::parse(**bytes); record && record->is_object()) {
      if (record->as_object()->empty()) return true;
      // The key's presence is enough, even with a null value.
      for (const char* key : kChannelRecordKeys) {
        if (record->find(key) != nullptr) return true;
      }
    }
  }
  return begins_with_sqlite_header(context / "index.sqlite");
}

bool equal_as_written(const fs::path& a, const fs::path& b) {
  return written_components(a) == written_components(b);
}

std::vector<fs::path> find_channel_folders(const fs::path& root, const std::vector<fs::path>& known_first,
                                           const std::vector<fs::path>& known_second, std::size_t limit) {
  std::vector<fs::path> folders(known_first);
  folders.insert(folders.end(), known_second.begin(), known_second.end());
  platform::WalkOptions options;
  options.max_entries = limit;
  options.stop_at_unlistable = true;
  const auto walked = platform::walk_folder(root, options, [&](const platform::WalkEntry& entry) {
    if (entry.kind != platform::EntryKind::Folder) return platform::WalkStep::Continue;
    // Tested before the skip below, so an ignored folder that is itself a channel is listed though
    // nothing under it is visited.
    if (entry.name != ".context" && is_channel_folder(entry.path)) folders.push_back(entry.path);
    return is_ignored_dir_name(entry.name) ? platform::WalkStep::SkipChildren : platform::WalkStep::Continue;
  });
  // The root is never held against itself.
  const auto root_form = platform::canonical_path(root);
  std::erase_if(folders, [&](const fs::path& folder) {
    // Canonical forms decide when both exist; otherwise the paths as written do.
    if (root_form) {
      if (auto form = platform::canonical_path(folder)) return written_components(*form) == written_components(*root_form);
    }
    return equal_as_written(folder, root);
  });
  // Added after the root is removed, so it stays last. No real folder name can hold the NUL it
  // begins with.
  if (!walked.complete()) folders.push_back(root / std::string(kWalkSentinelName));
  return folders;
}

}  // namespace tavlen::vaults
