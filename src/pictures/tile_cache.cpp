/*
 * Keeps map tiles on disk, each a PNG with a JSON record of its use and expiry, and works to hold
 * the folder under a byte cap. A lookup serves a tile and rewrites its record with the time of
 * use, which eviction later sorts by; a store writes both files, updates the running total and
 * evicts when that passes the cap. The totals live in memory per folder, start with a full count
 * at the first store, and are guarded by totals_lock. Where both locks are needed, eviction_lock
 * is taken first.
 */
#include "pictures/tile_cache.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/whole_file.h"
#include "platform/os_error.h"
#include "platform/utf8.h"
#include "platform/walk.h"

namespace tavlen::pictures {
namespace {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> temp_counter{0};

// Never destroyed: a store may still run on a worker while the process exits.
std::mutex& totals_lock() {
  static std::mutex* const lock = new std::mutex;
  return *lock;
}
std::map<fs::path, std::uint64_t>& totals() {
  static auto* const map = new std::map<fs::path, std::uint64_t>;
  return *map;
}
// Lets one eviction pass run at a time. It is separate from totals_lock, so totals can be read
// while a pass walks the disk.
std::mutex& eviction_lock() {
  static std::mutex* const lock = new std::mutex;
  return *lock;
}

std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// What follows the name's last "."; none for a name whose only "." is its first character.
std::string_view extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Every regular file below `dir`, links not followed, with its size.
template <class Visit>
void walk_files(const fs::path& dir, Visit&& visit) {
  platform::walk_folder(dir, {.with_status = true}, [&](const platform::WalkEntry& entry) {
    if (entry.kind == platform::EntryKind::File) visit(entry);
    return platform::WalkStep::Continue;
  });
}

// The first count of a folder in this run: temporary files of other runs go, then the tiles and
// records are added up.
std::uint64_t count_folder(const fs::path& dir) {
  // Temporary names carry the process id between dots, as in "2.png.4321.7.tmp", so files this
  // process may still be writing are kept.
  const std::string own = "." + std::to_string(::getpid()) + ".";
  std::vector<fs::path> stale;
  walk_files(dir, [&](const platform::WalkEntry& entry) {
    const std::string name = platform::is_valid_utf8(entry.name) ? entry.name : std::string();
    if (extension_of(entry.name) == "tmp" && name.find(own) == std::string::npos) stale.push_back(entry.path);
  });
  for (const auto& path : stale) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  std::uint64_t total = 0;
  walk_files(dir, [&](const platform::WalkEntry& entry) {
    std::string_view ext = extension_of(entry.name);
    if (ext == "png" || ext == "json") total += entry.size;
  });
  return total;
}

void set_total(const fs::path& dir, std::uint64_t total) {
  std::lock_guard hold(totals_lock());
  totals()[dir] = total;
}

void evict(const TileCache& cache, const fs::path& protected_png) {
  std::lock_guard pass(eviction_lock());
  struct Tile {
    fs::path png;
    fs::path record;
    std::int64_t used_ms;
    std::uint64_t size;
  };
  std::vector<Tile> tiles;
  std::uint64_t total = 0;
  walk_files(cache.dir, [&](const platform::WalkEntry& entry) {
    if (extension_of(entry.name) != "png") return;
    fs::path record = entry.path;
    record.replace_extension(".json");
    // A tile without a readable record keeps 0, which sorts it before tiles with a real time of
    // use.
    std::int64_t used = 0;
    if (auto bytes = base::read_whole_file(record))
      if (auto meta = read_tile_meta(*bytes)) used = meta->used_ms;
    const std::uint64_t size = entry.size + size_or_zero(record);
    tiles.push_back({entry.path, std::move(record), used, size});
    total += size;
  });
  if (total > cache.cap_bytes) {
    std::stable_sort(tiles.begin(), tiles.end(), [](const Tile& a, const Tile& b) { return a.used_ms < b.used_ms; });
    // Goes down to about nine tenths, which leaves room for further stores: a cap of 1000 gives
    // 900. Dividing first keeps the product from overflowing.
    const std::uint64_t target = cache.cap_bytes / 10 * 9;
    for (const Tile& tile : tiles) {
      if (total <= target) break;
      // The tile just stored is spared, even if the total then stays above the target.
      if (tile.png == protected_png) continue;
      std::error_code ignored;
      fs::remove(tile.png, ignored);
      fs::remove(tile.record, ignored);
      total = total > tile.size ? total - tile.size : 0;
    }
  }
  set_total(cache.dir, total);
}

}  // namespace

std::pair<fs::path, fs::path> tile_cache_paths(const fs::path& dir, std::uint32_t z, std::uint32_t x, std::uint32_t y) {
  const fs::path folder = dir / std::to_string(z) / std::to_string(x);
  return {folder / (std::to_string(y) + ".png"), folder / (std::to_string(y) + ".json")};
}

// Placed beside the target so that the rename stays within one file system. The process id between
// dots is what count_folder looks for.
fs::path tile_temp_path(const fs::path& target) {
  const std::uint64_t counter = temp_counter.fetch_add(1);
  std::string name = target.filename().string();
  if (name.empty() || !platform::is_valid_utf8(name)) name = "tile";
  return target.parent_path() / (name + "." + std::to_string(::getpid()) + "." + std::to_string(counter) + ".tmp");
}

// Writes a temporary file and renames it over the target, so a reader finds either the old content
// or the new one whole.
std::expected<void, std::string> write_tile_file(const fs::path& target, std::string_view bytes) {
  const fs::path temporary = tile_temp_path(target);
  auto fail = [&](std::string text) -> std::expected<void, std::string> {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return std::unexpected(std::move(text));
  };
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return fail(platform::last_os_error_text());
  const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Saved before fclose, which may overwrite the error number.
  const std::string write_error = wrote ? std::string() : platform::last_os_error_text();
  // Buffered bytes may reach the system only now, so a full disk can show up here first.
  if (std::fclose(file) != 0 && wrote) return fail(platform::last_os_error_text());
  if (!wrote) return fail(write_error);
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec) return fail(platform::os_error_text(ec));
  return {};
}

void write_tile_meta(const TileCache& cache, std::uint32_t z, std::uint32_t x, std::uint32_t y, const Meta& meta) {
  (void)write_tile_file(tile_cache_paths(cache.dir, z, x, y).second, write_tile_meta_text(meta));
}

std::optional<CachedTile> read_cached_tile(const TileCache& cache, std::uint32_t z, std::uint32_t x, std::uint32_t y) {
  auto [png, record] = tile_cache_paths(cache.dir, z, x, y);
  auto record_bytes = base::read_whole_file(record);
  if (!record_bytes) return std::nullopt;
  auto meta = read_tile_meta(*record_bytes);
  if (!meta) return std::nullopt;
  auto bytes = base::read_whole_file(png);
  if (!bytes) return std::nullopt;
  return CachedTile{std::move(*bytes), std::move(*meta)};
}

TileLookup tile_cache_lookup(const TileCache& cache, std::uint32_t z, std::uint32_t x, std::uint32_t y,
                             std::int64_t now_ms, std::int64_t wait_until_ms, bool need_fresh) {
  // Without need_fresh an expired tile is a hit too; with it, a tile whose expiry equals now_ms is
  // already too old.
  if (auto tile = read_cached_tile(cache, z, x, y); tile && (!need_fresh || now_ms < tile->meta.expires_ms)) {
    Meta used = tile->meta;
    used.used_ms = now_ms;
    write_tile_meta(cache, z, x, y, used);
    return TileHit{std::move(tile->bytes)};
  }
  // Asked only after the cache, so a wait does not hold back tiles that can be served from disk.
  if (now_ms < wait_until_ms) return TileWait{std::string(kWaitMessage)};
  return TileMiss{};
}

std::expected<std::string, std::string> tile_cache_fallback(const std::optional<CachedTile>& before,
                                                            const TileCache& cache, std::uint32_t z, std::uint32_t x,
                                                            std::uint32_t y, std::int64_t now_ms, std::string error) {
  if (!before) return std::unexpected(std::move(error));
  // Only the time of use changes. The expiry stays, so the tile served in place of the error does
  // not become fresh.
  Meta used = before->meta;
  used.used_ms = now_ms;
  write_tile_meta(cache, z, x, y, used);
  return before->bytes;
}

void store_tile(const TileCache& cache, std::uint32_t z, std::uint32_t x, std::uint32_t y, std::string_view png,
                const Meta& meta) {
  auto [png_path, record_path] = tile_cache_paths(cache.dir, z, x, y);
  std::error_code ec;
  fs::create_directories(png_path.parent_path(), ec);
  if (ec) return;
  // Measured before the write so that a replaced tile is not counted twice: with a total of 1000,
  // 120 before and 150 after, the new total is 1030.
  const std::uint64_t before = size_or_zero(png_path) + size_or_zero(record_path);
  if (!write_tile_file(png_path, png)) return;
  write_tile_meta(cache, z, x, y, meta);
  const std::uint64_t after = size_or_zero(png_path) + size_or_zero(record_path);
  std::uint64_t total;
  {
    std::lock_guard hold(totals_lock());
    auto found = totals().find(cache.dir);
    if (found == totals().end()) {
      // The first store counts the folder under the lock. The new files are already in it, so
      // `after` is not added.
      total = totals()[cache.dir] = count_folder(cache.dir);
    } else {
      total = found->second > before ? found->second - before : 0;
      total += after;
      found->second = total;
    }
  }
  // Runs after totals_lock is released, because evict takes that lock again in set_total and one
  // thread must not lock a std::mutex twice.
  if (total > cache.cap_bytes) evict(cache, png_path);
}

std::optional<std::uint64_t> cache_total(const fs::path& dir) {
  std::lock_guard hold(totals_lock());
  // Looks up with find, since [] would add a zero entry and the next store would then skip its
  // first count.
  auto found = totals().find(dir);
  if (found == totals().end()) return std::nullopt;
  return found->second;
}

}  // namespace tavlen::pictures
