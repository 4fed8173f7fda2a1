// The command `map_tile`: one map tile's PNG from the disk cache or, when it is missing or stale,
// from the tile server over HTTPS (libcurl), as a careful client of a shared service: at most two
// requests at once, conditional requests for stale tiles, no request while the server's wait lasts,
// and a cached tile (stale or not) answered whenever the server cannot give a good one.
//
// The server is "https://{host}/{z}/{x}/{y}.png"; the host, a CA file for the TLS check, and the
// maker's address and e-mail of the User-Agent are settings, read from `map-tiles.json` in the
// settings folder when the map client is made (defaults: the public OpenStreetMap tile server and
// the system's CAs).
//
// State (one `MapTiles` part per application, made on first use): the map client, made once under
// `client_lock` (a failed creation is tried again by the next call); the gate: `wait_until_ms`,
// raised only by an atomic maximum, and two request permits handed out in arrival order under
// `permit_lock`. No lock is held while a request runs except the permit itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/call.h"
#include "json/record.h"
#include "pictures/tile_addresses.h"
#include "pictures/tile_cache.h"

namespace tavlen::pictures {

inline constexpr std::string_view kDefaultTileHost = "tile.openstreetmap.org";

struct MapTileSettings {
  std::string host{kDefaultTileHost};
  std::optional<std::string> ca_file;  // a PEM file of the CAs the server's certificate must chain to
  std::string site = "https://tavlen.app";
  std::string email = "maps@tavlen.app";
};

// The settings from `map-tiles.json` beside `config.json`; the defaults when it is missing. A file
// that does not read fails with "the map tile settings {path} could not be read ({reason})".
std::expected<MapTileSettings, std::string> read_map_tile_settings(const std::filesystem::path& settings_file);

// "tavlen/{version} (+{site}; {email})".
std::string tile_user_agent(std::string_view app_version, const MapTileSettings& settings);

struct MapClient {
  MapTileSettings settings;
  std::string user_agent;
};

// The request gate: the instant before which the server is not asked, and two permits.
class MapGate {
 public:
  std::int64_t wait_until_ms() const { return wait_until_.load(); }
  // wait_until = max(wait_until, until).
  void raise_wait(std::int64_t until);
  // Blocks until one of the two permits is free, in arrival order.
  void acquire();
  void release();

 private:
  std::atomic<std::int64_t> wait_until_{0};
  std::mutex permit_lock_;
  std::condition_variable permit_freed_;
  std::uint64_t next_ticket_ = 0;    // guarded by permit_lock_
  std::uint64_t serving_ = 0;        // tickets below this may run; guarded by permit_lock_
  static constexpr std::uint64_t kPermits = 2;
};

struct TileAnswer {
  std::uint16_t status = 0;
  HeaderList headers;
  std::string body;
};

// One GET with the headers; failures: "the request timed out", "could not connect", "the request
// failed", "the tile was too large", "the tile could not be read", "the map server did not send a PNG".
std::expected<TileAnswer, std::string> request_tile(const MapClient& client, const std::string& url,
                                                    const HeaderList& headers);

// The whole fetch of one tile at the clock reading `now_ms`; a wait the server asks for is counted
// from when its answer arrived.
std::expected<std::string, std::string> fetch_map_tile(MapGate& gate, const MapClient& client, const TileCache& cache,
                                                       std::int64_t now_ms, std::uint32_t z, std::uint32_t x,
                                                       std::uint32_t y);

// {z, x, y}: the tile's PNG bytes.
void map_tile_command(core::Call call, core::Managed& app);

}  // namespace tavlen::pictures

template <>
struct tavlen::json::Describe<tavlen::pictures::MapTileSettings> {
  using S = tavlen::pictures::MapTileSettings;
  static constexpr auto record = json::record<S>("MapTileSettings", json::field("host", &S::host).defaulted(),
                                                 json::field("caFile", &S::ca_file),
                                                 json::field("site", &S::site).defaulted(),
                                                 json::field("email", &S::email).defaulted());
};
