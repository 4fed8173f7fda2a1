/*
 * Walks a folder once and sorts what it meets into counted notes and pictures, files left out
 * under a label, folders passed over by name, and folders that hold a channel record. The walk's
 * callback settles links, folders and special files itself and asks `classify_census_file` about
 * the rest. Everything collects in a `Gathered`, whose `finish` puts it in its final order after
 * the walk. The labels built here are also the grouping keys, so rewording one can split or join
 * groups.
 */
#include "bring_in/census_walk.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "base/ascii.h"
#include "bring_in/channel_records.h"
#include "bring_in/copy_folder_in.h"
#include "bring_in/path_forms.h"
#include "notes/text_check.h"
#include "platform/beneath.h"
#include "platform/paths.h"
#include "platform/walk.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::bring_in {

namespace {

using platform::EntryKind;

constexpr std::string_view kNotOnPlan = " (not on your plan)";

// The extension in ASCII lower case; empty when the name has none (no ".", or its last "." is its
// first or its last character).
std::string extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // "draft." and ".gitignore" have none; "a.tar.GZ" gives "gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = base::ascii_lower(c);
  return ext;
}

// These names leave no trace in the census: they are neither counted nor listed as left out.
bool passed_over(std::string_view name) {
  return name == ".DS_Store" || name == ".localized" || (name.size() >= 2 && name.starts_with("._"));
}

// Collects the walk's findings in containers that keep order and drop duplicates by themselves: a
// folder name met ten times is one entry in `skipped`.
struct Gathered {
  FolderCensus census;
  std::map<std::string, std::vector<records::GroupFile>> groups;  // by label, byte order
  std::set<std::string> skipped;
  std::vector<records::InTheWay> found;

  void leave_out(const std::string& label, std::string relative, std::uint64_t size) {
    groups[label].push_back({std::move(relative), size});
  }

  // Moves the census and the file lists out of this object, so it is called once, after the last
  // entry.
  FolderCensus finish() {
    for (auto& [label, files] : groups) {
      // Largest file first; the path settles equal sizes, so the order does not depend on the
      // walk.
      std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.bytes != b.bytes ? a.bytes > b.bytes : a.path < b.path;
      });
      // Braced values are evaluated left to right, so the count is taken before the list is moved
      // away.
      census.left_out.push_back({label, files.size(), std::move(files)});
    }
    // The groups come out of the map in label order, and a stable sort keeps that order for equal
    // counts: ".doc" 3, ".pdf" 3 and ".zip" 5 become ".zip", ".doc", ".pdf".
    std::stable_sort(census.left_out.begin(), census.left_out.end(),
                     [](const auto& a, const auto& b) { return a.count > b.count; });
    census.skipped_folders.assign(skipped.begin(), skipped.end());
    return std::move(census);
  }
};

}  // namespace

// Drops the leading names that `listed` shares with `root` and puts `name` after the rest: root
// "/a/b/", listed "/a/b/c" and name "d.md" give "c/d.md". Names alone are compared; nothing is
// looked up on disk.
std::string relative_slash_path(const std::filesystem::path& listed, const std::filesystem::path& root,
                                std::string_view name) {
  // Names only: a trailing separator adds an empty last element, which is no name.
  auto next_name = [](std::filesystem::path::const_iterator it, std::filesystem::path::const_iterator end) {
    while (it != end && it->empty()) ++it;
    return it;
  };
  auto l = next_name(listed.begin(), listed.end());
  auto r = next_name(root.begin(), root.end());
  while (r != root.end() && l != listed.end() && *l == *r) {
    l = next_name(std::next(l), listed.end());
    r = next_name(std::next(r), root.end());
  }
  std::filesystem::path relative;
  // If some of `root` is left unmatched, `listed` is not beneath it and the result is `name`
  // alone.
  if (r == root.end()) {
    for (; l != listed.end(); l = next_name(std::next(l), listed.end())) relative /= *l;
  }
  relative /= std::filesystem::path(std::string(name));
  std::string text = platform::path_text_lossy(relative);
  // The walk passes over names holding a backslash, so in its paths the ones replaced here are
  // separators.
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string format_count(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: in "20000" at i = 2,
    // 5 - 2 = 3, giving "20,000". The test on `i` keeps a comma from leading "100".
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string format_size(std::uint64_t bytes) {
  // The unit is chosen from the exact bytes, before rounding: 1,073,741,823 bytes is still below
  // the limit and reads "1024.0 MB".
  constexpr std::uint64_t kGiB = 1'073'741'824;
  constexpr double kMiB = 1'048'576.0;
  char text[64];
  // printf rounds the exact binary value to nearest, an exact tie to the even digit.
  if (bytes < kGiB) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / kMiB);
  } else {
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / static_cast<double>(kGiB));
  }
  return text;
}

// The order of the tests decides the answer: a type that matches, then a type that is switched
// off, then the plain groups by name. Content is read for text types alone, and after the size
// test, so a note over the limit is not opened.
CensusClass classify_census_file(const notes::FileTypeList& types, std::string_view relative,
                                 std::string_view name, std::uint64_t size,
                                 const std::filesystem::path& file, int folder) {
  const std::string ext = extension_of(name);
  if (const records::Entry* type = notes::classify_file_type(types.entries, relative)) {
    if (type->kind == records::EntryKind::file) {
      // Office programs keep short-lived owner files under such names. They vanish from the census
      // without a label, but only for kind `file`.
      if (name.size() >= 2 && name.starts_with("~$")) return CensusSkip{};
      // A size equal to the limit still counts: 20,971,520 bytes is a picture, one byte more is
      // left out. The note limit works the same way.
      if (size > kFileSizeLimit) return CensusLeftOut{"files over 20 MB"};
      return CensusPicture{};
    }
    if (size > kNoteSizeLimit) return CensusLeftOut{"notes over 10 MB"};
    notes::TextVerdict verdict = folder >= 0 ? notes::text_check_cached_at(folder, name, file)
                                             : notes::text_check_cached(file);
    if (verdict == notes::TextVerdict::NotText) return CensusLeftOut{"text files that are not UTF-8"};
    return CensusNote{};
  }
  if (notes::is_file_type_off(types, relative)) {
    // With no usable extension the whole name stands for the group, as in "Makefile (not on your
    // plan)" against ".pdf (not on your plan)".
    if (name.starts_with('.') || ext.empty()) return CensusLeftOut{std::string(name) + std::string(kNotOnPlan)};
    return CensusLeftOut{"." + ext + std::string(kNotOnPlan)};
  }
  // Tested before the extension, so ".env.local" joins "dot files" and not ".local".
  if (name.starts_with('.')) return CensusLeftOut{"dot files"};
  if (!ext.empty()) return CensusLeftOut{"." + ext};
  return CensusLeftOut{"files with no extension"};
}

std::expected<CensusResult, std::string> census_walk(const std::filesystem::path& root,
                                                     std::uint64_t entry_limit, bool look_for_records,
                                                     const notes::FileTypeList* types) {
  // Keeps the folder's own list alive through the walk, since `types` is a bare pointer into it.
  std::shared_ptr<const notes::FileTypeList> own;
  if (!types) {
    own = notes::file_types_for_folder(root);
    types = own.get();
  }
  Gathered gathered;
  FolderCensus& census = gathered.census;
  platform::WalkOptions options;
  // Clamped so that a limit such as `kNoEntryLimit` is not cut to some other number where `size_t`
  // is narrower than 64 bits.
  options.max_entries = static_cast<std::size_t>(
      std::min<std::uint64_t>(entry_limit, std::numeric_limits<std::size_t>::max()));
  auto walked = platform::walk_folder(root, options, [&](const platform::WalkEntry& entry) {
    // A name holding a backslash cannot be addressed the same way on every computer the channel
    // reaches: it is left out of the census, and a folder of that name is not entered.
    if (entry.name.find('\\') != std::string::npos) return platform::WalkStep::SkipChildren;
    const bool inside = entry.depth > 1;  // the listed folder is not the root
    if (entry.kind == EntryKind::Link) {
      // A linked `.context` in a subfolder would have to be followed to be judged, so it is
      // reported as live. Other links, the root's own `.context` among them, are listed as left
      // out with no bytes.
      if (entry.name == ".context" && look_for_records && inside) {
        gathered.found.push_back({plain_path(entry.path.parent_path()), true});
      } else {
        gathered.leave_out("links", relative_slash_path(entry.path.parent_path(), root, entry.name), 0);
      }
      return platform::WalkStep::Continue;
    }
    if (entry.kind == EntryKind::Folder) {
      // No `.context` is entered, so its files are not in the census. The root's own one is not
      // reported either; `inside` limits the finds to subfolders.
      if (entry.name == ".context") {
        if (look_for_records && inside && holds_channel_record(entry.path)) {
          gathered.found.push_back(
              {plain_path(entry.path.parent_path()), is_synced_channel_context(entry.path)});
        }
        return platform::WalkStep::SkipChildren;
      }
      if (vaults::is_ignored_dir_name(entry.name)) {
        gathered.skipped.insert(entry.name);
        return platform::WalkStep::SkipChildren;
      }
      return platform::WalkStep::Continue;
    }
    if (passed_over(entry.name)) return platform::WalkStep::Continue;
    // An entry whose status cannot be read is passed over uncounted; it does not fail the census.
    auto status = platform::entry_status_at(entry.folder, entry.name);
    if (!status) return platform::WalkStep::Continue;
    std::string relative = relative_slash_path(entry.path.parent_path(), root, entry.name);
    // What a copy passes over is neither read nor counted: pipes, sockets, devices, and the
    // kernel's own files, which say they are empty and read on.
    if (status->kind == EntryKind::Other || (status->kind == EntryKind::File && status->size == 0 && [&] {
          // This runs last in the condition, so the extra open is paid only for files that report
          // a size of 0.
          auto file = platform::open_regular_file_at(entry.folder, entry.name);
          return file && is_kernel_file(*file);
        }())) {
      gathered.leave_out(kSpecialFilesLabel, std::move(relative), 0);
      return platform::WalkStep::Continue;
    }
    CensusClass sort = classify_census_file(*types, relative, entry.name, status->size, entry.path,
                                            entry.folder);
    // `CensusSkip` matches none of these branches and so changes nothing.
    if (std::holds_alternative<CensusNote>(sort)) {
      ++census.notes;
      census.bytes += status->size;
    } else if (std::holds_alternative<CensusPicture>(sort)) {
      ++census.pictures;
      census.bytes += status->size;
    } else if (auto* left = std::get_if<CensusLeftOut>(&sort)) {
      gathered.leave_out(left->label, std::move(relative), status->size);
    }
    return platform::WalkStep::Continue;
  });
  // What was gathered is thrown away, since a partial count would look like a full one.
  if (walked.end == platform::WalkEnd::LimitReached) {
    return std::unexpected("It is too large to check: it holds more than " + format_count(entry_limit) +
                           " files and folders.");
  }
  return CensusResult{gathered.finish(), std::move(gathered.found)};
}

}  // namespace tavlen::bring_in
