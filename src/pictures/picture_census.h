// The picture census of a channel (every picture with its size, last-write time and digest, the
// pictures too big to sync by path, and what could not be read) and the channel's picture sync
// record `.context/picture-sync.json`, a JSON text the page owns and the host only stores.
// Stateless; takes no lock: pictures may change while the census walks, and each row shows the file
// as the walk saw it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace tavlen::pictures {

// One picture row, as the page sends the rows it holds and as the census answers them.
struct Known {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0;
  std::string sha256;
};

struct PictureCensus {
  std::vector<Known> pictures;         // sorted by path bytes
  std::vector<std::string> too_big;    // over 26,214,400 bytes, never opened; sorted
  std::vector<std::string> unreadable; // pictures that could not be read, folders that could not be
                                       // listed (with a trailing "/"); sorted
};

// Walks the channel (no ignored names, no links, no depth limit, an explicit stack). A picture whose
// size and time equal its row in `known` (the later of two rows with one path) keeps the row's
// digest and is not opened; the others are read and hashed in batches on a few threads.
PictureCensus run_picture_census(const std::filesystem::path& root, const std::vector<Known>& known);

// {"pictures":[{path,size,mtimeMs,sha256}...],"tooBig":[...],"unreadable":[...]}, compact.
std::string write_picture_census(const PictureCensus& census);

// The record's text; none when it or a folder above it is missing; other failures (a text that is
// not UTF-8 included) are the error.
std::expected<std::optional<std::string>, std::string> read_picture_record(const std::filesystem::path& root);

// Stores `text` byte for byte once it reads as one JSON value ("picture record: {reader's message}"
// otherwise); the channel folder must be there ("This channel's folder is no longer at ...").
std::expected<void, std::string> write_picture_record(const std::filesystem::path& root, std::string_view text);

}  // namespace tavlen::pictures

template <>
struct tavlen::json::Describe<tavlen::pictures::Known> {
  using K = tavlen::pictures::Known;
  static constexpr auto record = json::record<K>("Known", json::field("path", &K::path),
                                                 json::field("size", &K::size),
                                                 json::field("mtimeMs", &K::mtime_ms),
                                                 json::field("sha256", &K::sha256));
};
