// The census of a folder brought in: one bounded walk of its tree (platform/walk.h: an explicit
// stack, links never followed, the entry limit tested on each entry before any other work) that
// counts notes and pictures and their bytes, groups the files left out under their labels (what a
// copy passes over, pipes, sockets, devices and the kernel's own files, as "special files"), names
// the folders passed over by their names, and gathers the folders inside that hold a channel's
// `.context`. Also the steps it is made of and the two number formats of bring-in texts.
// Changes nothing on disk; takes no lock of its own (the text test's cache has its own).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "notes/file_types.h"
#include "records/bring_in_records.h"

namespace tavlen::bring_in {

// The entries one check of a folder may meet.
inline constexpr std::uint64_t kCensusEntryLimit = 20'000;
inline constexpr std::uint64_t kNoEntryLimit = std::numeric_limits<std::uint64_t>::max();

inline constexpr std::uint64_t kFileSizeLimit = 20'971'520;  // files of kind "file"
inline constexpr std::uint64_t kNoteSizeLimit = 10'485'760;  // files of kind "text"

struct FolderCensus {
  std::uint64_t notes = 0;
  std::uint64_t pictures = 0;
  std::uint64_t bytes = 0;  // notes and pictures only
  std::vector<records::FileGroup> left_out;   // by count, largest first, then by label
  std::vector<std::string> skipped_folders;   // distinct names, in byte order
};

struct CensusResult {
  FolderCensus census;
  std::vector<records::InTheWay> found;  // folders inside holding a channel's `.context`, walk order
};

// Walks `root` depth first. With `look_for_records`, a subfolder whose `.context` holds a channel
// record (or is a link) is a found folder, live when that `.context` is a synced channel's. The
// file types are `types`, or the folder's own list when none is given. Fails only when more than
// `entry_limit` entries are met: "It is too large to check: it holds more than {limit} files and
// folders."
std::expected<CensusResult, std::string> census_walk(const std::filesystem::path& root,
                                                     std::uint64_t entry_limit, bool look_for_records,
                                                     const notes::FileTypeList* types);

struct CensusNote {};
struct CensusPicture {};
struct CensusSkip {};
struct CensusLeftOut {
  std::string label;
};
using CensusClass = std::variant<CensusNote, CensusPicture, CensusLeftOut, CensusSkip>;

// What one file counts as. `relative` is its "/"-separated path in the walked folder; the text
// test reads the entry `name` of the open folder `folder` without following a link, and
// `file` (its full path) when `folder` is -1.
CensusClass classify_census_file(const notes::FileTypeList& types, std::string_view relative,
                                 std::string_view name, std::uint64_t size,
                                 const std::filesystem::path& file, int folder = -1);

// The path of `name` in `listed` relative to `root`, "/" between names.
std::string relative_slash_path(const std::filesystem::path& listed, const std::filesystem::path& root,
                                std::string_view name);

// 1234567 -> "1,234,567".
std::string format_count(std::uint64_t n);
// Below 1 GiB in MB with one decimal ("20.0 MB"), else in GB ("2.0 GB"); ties to the even digit.
std::string format_size(std::uint64_t bytes);

}  // namespace tavlen::bring_in
