/*
 * Turns a folder tree into rows of path, kind, hash and size, which the command writes out as one
 * JSON array. The file-type list is settled before the walk starts, from the caller's `list` or
 * else from the folder's own, and the census classifier uses it to decide which files count. A
 * failed read is noted in a local that is looked at once the walk has ended. Passing the entry
 * limit or failing to read a note or picture drops the rows gathered so far and answers with a
 * text instead.
 */
#include "bring_in/folder_note_hashes.h"

#include <algorithm>
#include <exception>

#include "base/sha256.h"
#include "base/whole_file.h"
#include "bring_in/census_walk.h"
#include "core/args.h"
#include "json/writer.h"
#include "platform/beneath.h"
#include "platform/paths.h"
#include "platform/walk.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::bring_in {

std::expected<std::vector<FolderHashEntry>, std::string> collect_note_hashes(const std::filesystem::path& folder,
                                                                             std::uint64_t entry_limit,
                                                                             const notes::FileTypeList& types) {
  using platform::EntryKind;
  using platform::WalkStep;
  std::vector<FolderHashEntry> rows;
  std::optional<std::string> unreadable;
  platform::WalkOptions options;
  // A caller can lower the walk's default maximum but not raise it. The smaller value is picked in
  // 64 bits before the cast, so a huge `entry_limit` cannot wrap to a small one.
  options.max_entries = static_cast<std::size_t>(std::min<std::uint64_t>(entry_limit, options.max_entries));
  auto walked = platform::walk_folder(folder, options, [&](const platform::WalkEntry& entry) {
    // A name holding a backslash cannot be addressed alike on every computer.
    if (entry.name.find('\\') != std::string::npos || entry.kind == EntryKind::Link) return WalkStep::SkipChildren;
    std::string relative = relative_slash_path(entry.path.parent_path(), folder, entry.name);
    if (entry.kind == EntryKind::Folder) {
      // These names are tested for folders only; a file with such a name goes on to the
      // classifier.
      if (entry.name == ".context" || vaults::is_ignored_dir_name(entry.name)) return WalkStep::SkipChildren;
      rows.push_back({std::move(relative), "folder", "", 0});
      return WalkStep::Continue;
    }
    if (entry.kind != EntryKind::File) return WalkStep::Continue;
    auto status = platform::entry_status_at(entry.folder, entry.name);
    // A file whose status cannot be read is passed over without an error, unlike a note or picture
    // whose bytes cannot be read.
    if (!status) return WalkStep::Continue;
    CensusClass sort = classify_census_file(types, relative, entry.name, status->size, entry.path, entry.folder);
    const bool note = std::holds_alternative<CensusNote>(sort);
    if (!note && !std::holds_alternative<CensusPicture>(sort)) return WalkStep::Continue;
    auto bytes = base::read_whole_file_at(entry.folder, entry.name);
    if (!bytes) {
      unreadable = relative + " cannot be read.";
      return WalkStep::Stop;
    }
    // The size comes from the bytes that were hashed, not from the earlier status, so hash and
    // size agree even if the file changed in between.
    rows.push_back({std::move(relative), note ? "note" : "picture", base::sha256_hex(*bytes), bytes->size()});
    return WalkStep::Continue;
  });
  if (walked.end == platform::WalkEnd::LimitReached) {
    return std::unexpected("It is too large to check: it holds more than " + format_count(entry_limit) +
                           " files and folders.");
  }
  if (unreadable) return std::unexpected(std::move(*unreadable));
  // Byte order does not keep a folder next to its contents: "a", "a-b" and "a/b" sort in that
  // order because "-" is 0x2D and "/" is 0x2F.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return rows;
}

std::string write_folder_hashes(const std::vector<FolderHashEntry>& rows) {
  json::Writer w;
  w.begin_array();
  for (const FolderHashEntry& row : rows) {
    w.begin_object();
    w.key("path");
    w.string(row.path);
    w.key("kind");
    w.string(row.kind);
    w.key("sha256");
    w.string(row.sha256);
    w.key("bytes");
    w.unsigned_integer(row.bytes);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

void folder_note_hashes_command(core::Call call, core::Managed&) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  auto list_value = core::arg<std::optional<json::Value>>(call, "list");
  if (!list_value) return call.responder.error(std::move(list_value.error()));
  try {
    notes::FileTypeList types;
    // A missing `list` and a JSON null mean the same. A given list is written back to text because
    // the parser takes text.
    if (*list_value && !(*list_value)->is_null()) {
      auto list = notes::parse_file_type_list(json::write_compact(**list_value));
      if (!list) return call.responder.error(std::move(list.error()));
      types = std::move(*list);
    } else {
      types = *notes::file_types_for_folder(*path);
    }
    auto rows = collect_note_hashes(*path, kCensusEntryLimit, types);
    if (!rows) return call.responder.error(std::move(rows.error()));
    call.responder.json(write_folder_hashes(*rows));
  } catch (const std::exception& e) {
    call.responder.error(std::string("Couldn't read the folder: ") + e.what());
  }
}

}  // namespace tavlen::bring_in
