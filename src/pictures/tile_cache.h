// The map-tile disk cache: "{z}/{x}/{y}.png" with its record "{y}.json" under the cache folder, whole
// files written through a temporary "{name}.{pid}.{counter}.tmp" and one rename, the lookup before a
// request and the fallback after a failed one, storing a fetched tile, and keeping the folder under
// its cap by removing the least recently used tiles down to nine tenths of the cap (never the tile
// just stored). Nothing here reports a file-system failure: a tile that cannot be read is absent.
//
// Process-wide state: the running byte total of each cache folder (`cache_totals`, its own lock,
// held for one update or for a folder's first count), the eviction lock (one pass at a time; taken
// before `cache_totals`, never under it) and the temporary-name counter (atomic).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "pictures/tile_meta.h"

namespace tavlen::pictures {

inline constexpr std::uint64_t kTileCacheCap = 209'715'200;

struct TileCache {
  std::filesystem::path dir;
  std::uint64_t cap_bytes = kTileCacheCap;
};

struct CachedTile {
  std::string bytes;
  Meta meta;
};

struct TileHit {
  std::string bytes;
};
struct TileWait {
  std::string message;
};
struct TileMiss {};
using TileLookup = std::variant<TileHit, TileWait, TileMiss>;

inline constexpr std::string_view kWaitMessage =
    "the map server asked the app to wait, so it is not asked again for now";

// <dir>/{z}/{x}/{y}.png and <dir>/{z}/{x}/{y}.json.
std::pair<std::filesystem::path, std::filesystem::path> tile_cache_paths(const std::filesystem::path& dir,
                                                                        std::uint32_t z, std::uint32_t x,
                                                                        std::uint32_t y);

// "{name}.{pid}.{counter}.tmp" beside `target` ("tile" for a name that is not text).
std::filesystem::path tile_temp_path(const std::filesystem::path& target);

// Writes the bytes to a temporary file beside `target` and renames it over the target; on failure
// the temporary file is removed and the system's text answered.
std::expected<void, std::string> write_tile_file(const std::filesystem::path& target, std::string_view bytes);

// Writes the tile's record; every failure is silent. Folders are not made.
void write_tile_meta(const TileCache& cache, std::uint32_t z, std::uint32_t x, std::uint32_t y, const Meta& meta);

// The tile's bytes and record; none when either is missing or the record does not read.
std::optional<CachedTile> read_cached_tile(const TileCache& cache, std::uint32_t z, std::uint32_t x, std::uint32_t y);

// A hit (the record's used_ms set to now) when a tile is cached and fresh or `need_fresh` is false;
// else the wait while now < wait_until_ms; else a miss.
TileLookup tile_cache_lookup(const TileCache& cache, std::uint32_t z, std::uint32_t x, std::uint32_t y,
                             std::int64_t now_ms, std::int64_t wait_until_ms, bool need_fresh);

// With a tile read before the request: its bytes, its record's used_ms set to now. Without: `error`.
std::expected<std::string, std::string> tile_cache_fallback(const std::optional<CachedTile>& before,
                                                            const TileCache& cache, std::uint32_t z, std::uint32_t x,
                                                            std::uint32_t y, std::int64_t now_ms, std::string error);

// Stores the PNG and then its record, keeps the folder's total and evicts past the cap. Silent.
void store_tile(const TileCache& cache, std::uint32_t z, std::uint32_t x, std::uint32_t y, std::string_view png,
                const Meta& meta);

// The folder's running total as this process knows it (none before its first store). For tests.
std::optional<std::uint64_t> cache_total(const std::filesystem::path& dir);

}  // namespace tavlen::pictures
