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
// The maker's address and e-mail default to the build's TAVLEN_MAKER_SITE and TAVLEN_MAKER_EMAIL, so
// whoever ships the program names its real contact; `map-tiles.json` may set others.
//
// A tile that must wait for the network holds no thread: the command answers cached tiles on its
// worker and hands the rest to the transfer thread (pictures/tile_transfers.h), whose queue holds
// the two request permits and admits waiting tiles in arrival order. No tile call waits more than
// 30 s for the network: one whose time runs out before its turn answers its cached tile, stale or
// not, or "the map server could not be reached (the request timed out)".
//
// State (one `MapTiles` part per application, made on first use): the map client and the
// transfers, made once under `client_lock` (a failed creation is tried again by the next call);
// the gate's `wait_until_ms`, raised only by an atomic maximum. No lock is held while a request runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/call.h"
#include "json/record.h"
#include "pictures/tile_addresses.h"
#include "pictures/tile_cache.h"
#include "pictures/tile_transfers.h"

namespace tavlen::pictures {

inline constexpr std::string_view kDefaultTileHost = "tile.openstreetmap.org";

// The maker's web address and contact e-mail this build was configured with.
std::string_view default_maker_site();
std::string_view default_maker_email();

struct MapTileSettings {
  std::string host{kDefaultTileHost};
  std::optional<std::string> ca_file;  // a PEM file of the CAs the server's certificate must chain to
  std::string site{default_maker_site()};
  std::string email{default_maker_email()};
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

// The request gate: the instant before which the server is not asked. Its two request permits are
// the transfers' queue.
class MapGate {
 public:
  std::int64_t wait_until_ms() const { return wait_until_.load(); }
  // wait_until = max(wait_until, until).
  void raise_wait(std::int64_t until);

 private:
  std::atomic<std::int64_t> wait_until_{0};
};

using TileDone = std::move_only_function<void(std::expected<std::string, std::string>)>;

// The whole fetch of one tile at the clock reading `now_ms`: `done` gets the tile's bytes or the
// message, on this thread when the cache answers before a permit is needed, else later on the
// blocking pool. A wait the server asks for is counted from when its answer arrived.
void fetch_map_tile(MapGate& gate, TileTransfers& transfers, std::shared_ptr<const MapClient> client,
                    TileCache cache, std::int64_t now_ms, std::uint32_t z, std::uint32_t x, std::uint32_t y,
                    TileDone done);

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
