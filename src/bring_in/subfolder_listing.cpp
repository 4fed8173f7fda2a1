#include "bring_in/subfolder_listing.h"

#include <algorithm>
#include <exception>

#include "base/unicode_text.h"
#include "bring_in/path_forms.h"
#include "core/args.h"
#include "json/writer.h"
#include "platform/beneath.h"
#include "platform/links.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/walk.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::bring_in {

namespace {

constexpr const char* kUnreadable = "Couldn't read the folder: ";

}  // namespace

std::expected<SubfolderListing, std::string> list_subfolders(const std::filesystem::path& folder) {
  auto canonical = platform::canonical_path(folder);
  if (!canonical) return std::unexpected(kUnreadable + canonical.error());
  auto handle = platform::open_folder(*canonical);
  if (!handle) return std::unexpected(kUnreadable + handle.error().message);
  auto entries = platform::list_folder_at(handle->fd());
  if (!entries) return std::unexpected(kUnreadable + platform::os_error_text(entries.error()));

  SubfolderListing listing;
  std::vector<std::pair<std::string, Subfolder>> keyed;  // lower-cased name, subfolder
  for (const auto& entry : *entries) {
    // A name holding a backslash cannot be addressed on every computer: it is left out.
    if (entry.name.find('\\') != std::string::npos) continue;
    if (entry.kind == platform::EntryKind::Link) continue;
    const std::string name = platform::path_text_lossy(entry.name);
    if (entry.kind == platform::EntryKind::Folder) {
      if (vaults::is_ignored_dir_name(entry.name)) continue;
      if (keyed.size() == kListedSubfolders) {
        listing.more = true;
        continue;
      }
      keyed.push_back({base::lower_case(name),
                       Subfolder{name, platform::path_text_lossy(*canonical / entry.name)}});
      continue;
    }
    if (base::lower_case(name).ends_with(".md")) ++listing.loose_notes;
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, subfolder] : keyed) listing.folders.push_back(std::move(subfolder));
  auto marker = platform::entry_kind(*canonical / ".obsidian", true);
  listing.obsidian = marker && *marker == platform::EntryKind::Folder;
  listing.path = plain_path(*canonical);
  return listing;
}

std::string write_subfolder_listing(const SubfolderListing& listing) {
  json::Writer w;
  w.begin_object();
  w.key("path");
  w.string(listing.path);
  w.key("obsidian");
  w.boolean(listing.obsidian);
  w.key("looseNotes");
  w.unsigned_integer(listing.loose_notes);
  w.key("folders");
  w.begin_array();
  for (const auto& folder : listing.folders) {
    w.begin_object();
    w.key("name");
    w.string(folder.name);
    w.key("path");
    w.string(folder.path);
    w.end_object();
  }
  w.end_array();
  w.key("more");
  w.boolean(listing.more);
  w.end_object();
  return w.take();
}

void list_subfolders_command(core::Call call, core::Managed&) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  try {
    auto listing = list_subfolders(*path);
    if (!listing) return call.responder.error(std::move(listing.error()));
    call.responder.json(write_subfolder_listing(*listing));
  } catch (const std::exception& e) {
    call.responder.error(std::string(kUnreadable) + e.what());
  }
}

}  // namespace tavlen::bring_in
