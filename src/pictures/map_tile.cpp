/*
 * Serves a map tile in two stages: a cache lookup on the calling thread, then, if that does not
 * settle it, a fetch queued with the transfers. The queued fetch is three callbacks over one
 * shared `TileFetchState`: `admit` checks the gate and cache again and builds the request,
 * `settle` turns the server's answer into a tile or message, and `expire` answers when time runs
 * out. The gate is shared by all tiles, so a wait raised by one answer holds back the others. The
 * client and transfers are made on first use, under a lock that is released before the fetch
 * starts.
 */
#include "pictures/map_tile.h"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <tuple>
#include <utility>
#include <variant>

#include "base/clock.h"
#include "base/whole_file.h"
#include "core/args.h"
#include "core/state.h"
#include "platform/known_folders.h"

#ifndef TAVLEN_APP_VERSION
#define TAVLEN_APP_VERSION "0.0.0"
#endif
#ifndef TAVLEN_MAKER_SITE
#define TAVLEN_MAKER_SITE "https://tavlen.invalid"
#endif
#ifndef TAVLEN_MAKER_EMAIL
#define TAVLEN_MAKER_EMAIL "maps@tavlen.invalid"
#endif

namespace tavlen::pictures {
namespace {

namespace fs = std::filesystem;

// Ten minutes, used after a 403, 418 or 429 that brings no wait of its own; the next constant is
// one minute, for 5xx answers.
constexpr std::int64_t kRefusalWaitMs = 600'000;
constexpr std::int64_t kServerErrorWaitMs = 60'000;

// Queued fetches keep a reference to `gate`, so this object must outlive them. The gate needs no
// lock because its one value is atomic.
struct MapTiles {
  std::mutex client_lock;
  std::shared_ptr<const MapClient> client;  // guarded by client_lock
  TileTransfers* transfers = nullptr;        // guarded by client_lock; never destroyed
  MapGate gate;
};

// The static local runs libcurl's global start once, even when several threads arrive together.
// Its result is kept, so a failure here is returned to later calls as well.
std::expected<void, std::string> start_curl() {
  static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (started != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(started)));
  return {};
}

std::string map_client_failure(const std::string& why) { return "the map client could not start (" + why + ")"; }

// Runs under `client_lock`. The settings file is read here and not again once a client has been
// kept, so later edits to it go unnoticed while that client is in use.
std::expected<std::shared_ptr<const MapClient>, std::string> build_map_client(core::Managed& app) {
  if (auto started = start_curl(); !started) return std::unexpected(map_client_failure(started.error()));
  auto settings_file = app.state.settings.folder.locate();
  if (!settings_file) return std::unexpected(map_client_failure(settings_file.error()));
  auto settings = read_map_tile_settings(*settings_file);
  if (!settings) return std::unexpected(map_client_failure(settings.error()));
  auto client = std::make_shared<MapClient>();
  // Must come before the next line, which moves the settings away.
  client->user_agent = tile_user_agent(TAVLEN_APP_VERSION, *settings);
  client->settings = std::move(*settings);
  return client;
}

std::int64_t wall_clock_ms() {
  // Capped before the cast, so a huge unsigned reading cannot turn into a negative time.
  return static_cast<std::int64_t>(std::min<std::uint64_t>(base::unix_ms_now(), std::numeric_limits<std::int64_t>::max()));
}

// What one fetch carries from the cache lookup through its permit to its answer.
struct TileFetchState {
  MapGate& gate;
  std::shared_ptr<const MapClient> client;
  TileCache cache;
  // Read once when the call begins and not renewed in the queue.
  std::int64_t now_ms;
  std::uint32_t z, x, y;
  TileDone done;
  std::optional<CachedTile> cached;  // read once the permit is held
};

// With the permit held: the request to send, or none when the cache or the wait answered.
std::optional<TileRequest> prepare_tile_request(TileFetchState& fetch) {
  const auto [z, x, y] = std::tuple{fetch.z, fetch.x, fetch.y};
  // Checked again because another tile's answer may have raised the wait while this one was
  // queued. The cache is asked once more, and anything but a hit becomes the wait message.
  if (fetch.now_ms < fetch.gate.wait_until_ms()) {
    auto again = tile_cache_lookup(fetch.cache, z, x, y, fetch.now_ms, fetch.gate.wait_until_ms(), false);
    if (auto* hit = std::get_if<TileHit>(&again)) fetch.done(std::move(hit->bytes));
    else fetch.done(std::unexpected(std::string(kWaitMessage)));
    return std::nullopt;
  }
  const std::string& host = fetch.client->settings.host;
  // Dereferenced without a check because `fetch_map_tile` has already built an address from the
  // same host and numbers, and the client is const.
  const std::string url = *tile_url(host, z, x, y);
  if (!parse_tile_url(host, url)) {
    fetch.done(std::unexpected(std::string("that is not a map tile address")));
    return std::nullopt;
  }
  // Read only now, since another fetch of the same tile may have stored a new copy during the
  // queueing. If that copy has not expired, no request is sent.
  fetch.cached = read_cached_tile(fetch.cache, z, x, y);
  if (fetch.cached && fetch.now_ms < fetch.cached->meta.expires_ms) {
    Meta used = fetch.cached->meta;
    used.used_ms = fetch.now_ms;
    write_tile_meta(fetch.cache, z, x, y, used);
    fetch.done(std::move(fetch.cached->bytes));
    return std::nullopt;
  }
  TileRequest request{url, {{"User-Agent", fetch.client->user_agent}}, fetch.client->settings.ca_file};
  // These validators let the server answer 304 without a body when the stored tile is still
  // current. They are sent only with a cached copy at hand, because a 304 is answered from its
  // bytes.
  if (fetch.cached && fetch.cached->meta.etag) request.headers.emplace_back("If-None-Match", *fetch.cached->meta.etag);
  if (fetch.cached && fetch.cached->meta.last_modified)
    request.headers.emplace_back("If-Modified-Since", *fetch.cached->meta.last_modified);
  return request;
}

// Still holding the permit: the answer stored, renewed or fallen back, and the server's wait raised.
std::expected<std::string, std::string> settle_tile_answer(TileFetchState& fetch,
                                                           std::expected<TileAnswer, std::string> answer) {
  const auto [z, x, y] = std::tuple{fetch.z, fetch.x, fetch.y};
  const std::int64_t now_ms = fetch.now_ms;
  const TileCache& cache = fetch.cache;
  auto fall_back = [&](std::string message) {
    return tile_cache_fallback(fetch.cached, cache, z, x, y, now_ms, std::move(message));
  };
  // A failed connection raises no wait; only an HTTP status further down can do that.
  if (!answer) return fall_back("the map server could not be reached (" + answer.error() + ")");
  const std::uint16_t status = answer->status;
  const std::string code = std::to_string(status);
  if (status == 200) {
    Meta meta;
    if (auto etag = find_header(answer->headers, "ETag")) meta.etag = std::string(*etag);
    if (auto modified = find_header(answer->headers, "Last-Modified")) meta.last_modified = std::string(*modified);
    // The lifetime is counted from the start of the call, so time spent in the queue uses some of
    // it up: a start at 1,000,000 and a lifetime of 3,600,000 expire at 4,600,000.
    meta.expires_ms = saturating_add(now_ms, tile_lifetime_ms(answer->headers, now_ms));
    meta.used_ms = now_ms;
    store_tile(cache, z, x, y, answer->body, meta);
    return std::move(answer->body);
  }
  if (status == 304) {
    if (!fetch.cached) return std::unexpected(std::string("the map server answered without a tile"));
    // Starting from the stored meta keeps its `etag` and `last_modified`, so the next request for
    // this tile can be conditional too. The bytes on disk are left as they are.
    Meta renewed = fetch.cached->meta;
    renewed.expires_ms = saturating_add(now_ms, tile_lifetime_ms(answer->headers, now_ms));
    renewed.used_ms = now_ms;
    write_tile_meta(cache, z, x, y, renewed);
    return std::move(fetch.cached->bytes);
  }
  // The server's wait runs from when its answer arrived, not from when the call began.
  const std::int64_t arrived_ms = std::max(now_ms, wall_clock_ms());
  std::optional<std::int64_t> wait = parse_retry_after(answer->headers, arrived_ms);
  std::expected<std::string, std::string> result;
  if (status == 403 || status == 418 || status == 429) {
    if (!wait) wait = kRefusalWaitMs;
    result = fall_back("the map server refused the request (" + code + ")");
  } else {
    // Other statuses, such as 404, hold back later requests only if the server named a wait
    // itself.
    if (!wait && status >= 500 && status <= 599) wait = kServerErrorWaitMs;
    result = fall_back("the map server answered " + code);
  }
  // The wait is a duration, turned into an instant here: a 503 without a wait of its own, arriving
  // at 5,000,000, closes the gate until 5,060,000.
  if (wait) fetch.gate.raise_wait(saturating_add(arrived_ms, *wait));
  return result;
}

}  // namespace

// The build's macros are expanded in this source file alone, so the header's defaults do not
// depend on the flags of whoever includes it.
std::string_view default_maker_site() { return TAVLEN_MAKER_SITE; }
std::string_view default_maker_email() { return TAVLEN_MAKER_EMAIL; }

std::expected<MapTileSettings, std::string> read_map_tile_settings(const fs::path& settings_file) {
  const fs::path path = settings_file.parent_path() / "map-tiles.json";
  auto text = base::read_whole_file(path, 1 << 20);
  if (!text) {
    // Only a missing file means defaults. One that is unreadable or malformed is an error, so a
    // broken setting does not quietly send requests to the default host.
    if (text.error().kind == base::FileReadFailure::Kind::missing) return MapTileSettings{};
    return std::unexpected("the map tile settings " + path.string() + " could not be read (" + text.error().text + ")");
  }
  auto settings = json::read_text<MapTileSettings>(*text);
  if (!settings) return std::unexpected("the map tile settings " + path.string() + " could not be read (" + settings.error() + ")");
  return std::move(*settings);
}

std::string tile_user_agent(std::string_view app_version, const MapTileSettings& settings) {
  return "tavlen/" + std::string(app_version) + " (+" + settings.site + "; " + settings.email + ")";
}

void MapGate::raise_wait(std::int64_t until) {
  std::int64_t current = wait_until_.load();
  // A failed exchange loads the stored value into `current`, and the test runs again. The loop
  // ends once the stored value is at least `until`, so raising to 5,000 leaves a wait of 9,000
  // alone.
  while (current < until && !wait_until_.compare_exchange_weak(current, until)) {
  }
}

void fetch_map_tile(MapGate& gate, TileTransfers& transfers, std::shared_ptr<const MapClient> client,
                    TileCache cache, std::int64_t now_ms, std::uint32_t z, std::uint32_t x, std::uint32_t y,
                    TileDone done) {
  if (auto url = tile_url(client->settings.host, z, x, y); !url) return done(std::unexpected(std::move(url.error())));
  // No permit is needed here, so cached tiles answer even while both requests are out.
  auto first = tile_cache_lookup(cache, z, x, y, now_ms, gate.wait_until_ms(), now_ms >= gate.wait_until_ms());
  if (auto* hit = std::get_if<TileHit>(&first)) return done(std::move(hit->bytes));
  if (auto* wait = std::get_if<TileWait>(&first)) return done(std::unexpected(std::move(wait->message)));
  // Shared because `done` is move-only and cannot be copied into three callbacks, and because
  // `settle` needs the cached tile that `admit` read.
  auto fetch = std::make_shared<TileFetchState>(
      TileFetchState{gate, std::move(client), std::move(cache), now_ms, z, x, y, std::move(done), std::nullopt});
  transfers.submit(TileFetch{
      .admit = [fetch] { return prepare_tile_request(*fetch); },
      .settle = [fetch](std::expected<TileAnswer, std::string> answer) {
        fetch->done(settle_tile_answer(*fetch, std::move(answer)));
      },
      // Its time ran out in the queue: the cached tile, stale or not, still answers.
      .expire = [fetch] {
        // Reads the cache itself, since `cached` is filled only by `admit`, which has not run for
        // a tile still in the queue.
        fetch->done(tile_cache_fallback(read_cached_tile(fetch->cache, fetch->z, fetch->x, fetch->y), fetch->cache,
                                        fetch->z, fetch->x, fetch->y, fetch->now_ms,
                                        "the map server could not be reached (the request timed out)"));
      }});
}

void map_tile_command(core::Call call, core::Managed& app) {
  std::uint32_t zxy[3];
  const char* keys[3] = {"z", "x", "y"};
  for (int i = 0; i < 3; ++i) {
    auto value = core::arg<std::uint32_t>(call, keys[i]);
    if (!value) return call.responder.error(std::move(value.error()));
    zxy[i] = *value;
  }
  auto& tiles = app.part<MapTiles>();
  std::shared_ptr<const MapClient> client;
  TileTransfers* transfers = nullptr;
  {
    // Held through both creations, so simultaneous first calls cannot make two clients or start
    // the transfers twice. A failure returns before its pointer is set, which lets the next call
    // try again.
    std::lock_guard hold(tiles.client_lock);
    if (!tiles.client) {
      auto built = build_map_client(app);
      if (!built) return call.responder.error(std::move(built.error()));
      tiles.client = std::move(*built);
    }
    // Comes after the client, whose building runs libcurl's global start.
    if (tiles.transfers == nullptr) {
      auto started = start_tile_transfers();
      if (!started) return call.responder.error(map_client_failure(started.error()));
      tiles.transfers = *started;
    }
    // Taken out under the lock and used after it is released; the shared pointer keeps the client
    // alive for the fetch.
    client = tiles.client;
    transfers = tiles.transfers;
  }
  auto cache_root = platform::app_cache_folder();
  if (!cache_root) return call.responder.error("no cache folder for map tiles (" + cache_root.error() + ")");
  // The responder moves into the callback here, so every error answered through `call` has to come
  // earlier.
  fetch_map_tile(tiles.gate, *transfers, std::move(client), TileCache{*cache_root / "map-tiles", kTileCacheCap},
                 wall_clock_ms(), zxy[0], zxy[1], zxy[2],
                 [responder = std::move(call.responder)](std::expected<std::string, std::string> tile) mutable {
                   if (!tile) return responder.error(std::move(tile.error()));
                   responder.bytes(std::move(*tile));
                 });
}

}  // namespace tavlen::pictures
