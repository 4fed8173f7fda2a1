#include "pictures/map_tile.h"

#include <curl/curl.h>

#include <limits>
#include <utility>

#include "base/clock.h"
#include "base/whole_file.h"
#include "core/args.h"
#include "core/state.h"
#include "platform/known_folders.h"

#ifndef TAVLEN_APP_VERSION
#define TAVLEN_APP_VERSION "0.0.0"
#endif

namespace tavlen::pictures {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargestTile = 2'097'152;
constexpr long kRequestLimitMs = 15'000;
constexpr std::int64_t kRefusalWaitMs = 600'000;
constexpr std::int64_t kServerErrorWaitMs = 60'000;

struct MapTiles {
  std::mutex client_lock;
  std::shared_ptr<const MapClient> client;  // guarded by client_lock
  MapGate gate;
};

std::expected<void, std::string> start_curl() {
  static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (started != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(started)));
  return {};
}

std::expected<std::shared_ptr<const MapClient>, std::string> build_map_client(core::Managed& app) {
  auto fail = [](const std::string& why) {
    return std::unexpected("the map client could not start (" + why + ")");
  };
  if (auto started = start_curl(); !started) return fail(started.error());
  auto settings_file = app.state.settings.folder.locate();
  if (!settings_file) return fail(settings_file.error());
  auto settings = read_map_tile_settings(*settings_file);
  if (!settings) return fail(settings.error());
  auto client = std::make_shared<MapClient>();
  client->user_agent = tile_user_agent(TAVLEN_APP_VERSION, *settings);
  client->settings = std::move(*settings);
  return client;
}

struct Transfer {
  TileAnswer answer;
  bool head_done = false;
  bool too_large = false;
};

bool visible_ascii(std::string_view value) {
  for (char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    transfer.head_done = true;
    return size * count;
  }
  if (line.starts_with("HTTP/")) {  // a new answer's status line: only the last answer counts
    transfer.answer.headers.clear();
    transfer.head_done = false;
    return size * count;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string name(line.substr(0, colon));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (!visible_ascii(value)) return size * count;
  if (name == "content-length") {
    std::uint64_t length = 0;
    for (char c : value) length = c >= '0' && c <= '9' && length < kLargestTile * 10 ? length * 10 + (c - '0') : length;
    if (length > kLargestTile) {
      transfer.too_large = true;
      return 0;  // ends the transfer before the body is read
    }
  }
  transfer.answer.headers.emplace_back(std::move(name), std::string(value));
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (transfer.answer.body.size() + n > kLargestTile) {
    transfer.too_large = true;
    return 0;
  }
  transfer.answer.body.append(data, n);
  return n;
}

std::int64_t wall_clock_ms() {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(base::unix_ms_now(), std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

std::expected<MapTileSettings, std::string> read_map_tile_settings(const fs::path& settings_file) {
  const fs::path path = settings_file.parent_path() / "map-tiles.json";
  auto text = base::read_whole_file(path, 1 << 20);
  if (!text) {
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
  while (current < until && !wait_until_.compare_exchange_weak(current, until)) {
  }
}

void MapGate::acquire() {
  std::unique_lock hold(permit_lock_);
  const std::uint64_t ticket = next_ticket_++;
  permit_freed_.wait(hold, [&] { return ticket < serving_ + kPermits; });
}

void MapGate::release() {
  {
    std::lock_guard hold(permit_lock_);
    ++serving_;
  }
  permit_freed_.notify_all();
}

std::expected<TileAnswer, std::string> request_tile(const MapClient& client, const std::string& url,
                                                    const HeaderList& headers) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::unexpected(std::string("the request failed"));
  Transfer transfer;
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kRequestLimitMs);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (client.settings.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, client.settings.ca_file->c_str());
  const CURLcode done = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(list);
  if (transfer.too_large) return std::unexpected(std::string("the tile was too large"));
  if (done != CURLE_OK) {
    if (transfer.head_done) return std::unexpected(std::string("the tile could not be read"));
    if (done == CURLE_OPERATION_TIMEDOUT) return std::unexpected(std::string("the request timed out"));
    if (done == CURLE_COULDNT_CONNECT || done == CURLE_COULDNT_RESOLVE_HOST)
      return std::unexpected(std::string("could not connect"));
    return std::unexpected(std::string("the request failed"));
  }
  transfer.answer.status = static_cast<std::uint16_t>(status);
  auto type = find_header(transfer.answer.headers, "Content-Type");
  if (auto png = check_png_response(transfer.answer.status, type, transfer.answer.body); !png)
    return std::unexpected(std::move(png.error()));
  return std::move(transfer.answer);
}

std::expected<std::string, std::string> fetch_map_tile(MapGate& gate, const MapClient& client, const TileCache& cache,
                                                       std::int64_t now_ms, std::uint32_t z, std::uint32_t x,
                                                       std::uint32_t y) {
  const std::string& host = client.settings.host;
  if (auto url = tile_url(host, z, x, y); !url) return std::unexpected(std::move(url.error()));
  auto first = tile_cache_lookup(cache, z, x, y, now_ms, gate.wait_until_ms(), now_ms >= gate.wait_until_ms());
  if (auto* hit = std::get_if<TileHit>(&first)) return std::move(hit->bytes);
  if (auto* wait = std::get_if<TileWait>(&first)) return std::unexpected(std::move(wait->message));

  gate.acquire();
  struct Release {
    MapGate& gate;
    ~Release() { gate.release(); }
  } release{gate};
  if (now_ms < gate.wait_until_ms()) {
    auto again = tile_cache_lookup(cache, z, x, y, now_ms, gate.wait_until_ms(), false);
    if (auto* hit = std::get_if<TileHit>(&again)) return std::move(hit->bytes);
    return std::unexpected(std::string(kWaitMessage));
  }
  const std::string url = *tile_url(host, z, x, y);
  if (!parse_tile_url(host, url)) return std::unexpected(std::string("that is not a map tile address"));
  std::optional<CachedTile> cached = read_cached_tile(cache, z, x, y);
  if (cached && now_ms < cached->meta.expires_ms) {
    Meta used = cached->meta;
    used.used_ms = now_ms;
    write_tile_meta(cache, z, x, y, used);
    return std::move(cached->bytes);
  }
  HeaderList request{{"User-Agent", client.user_agent}};
  if (cached && cached->meta.etag) request.emplace_back("If-None-Match", *cached->meta.etag);
  if (cached && cached->meta.last_modified) request.emplace_back("If-Modified-Since", *cached->meta.last_modified);
  auto answer = request_tile(client, url, request);
  auto fall_back = [&](std::string message) { return tile_cache_fallback(cached, cache, z, x, y, now_ms, std::move(message)); };
  if (!answer) return fall_back("the map server could not be reached (" + answer.error() + ")");
  const std::uint16_t status = answer->status;
  const std::string code = std::to_string(status);
  if (status == 200) {
    Meta meta;
    if (auto etag = find_header(answer->headers, "ETag")) meta.etag = std::string(*etag);
    if (auto modified = find_header(answer->headers, "Last-Modified")) meta.last_modified = std::string(*modified);
    meta.expires_ms = saturating_add(now_ms, tile_lifetime_ms(answer->headers, now_ms));
    meta.used_ms = now_ms;
    store_tile(cache, z, x, y, answer->body, meta);
    return std::move(answer->body);
  }
  if (status == 304) {
    if (!cached) return std::unexpected(std::string("the map server answered without a tile"));
    Meta renewed = cached->meta;
    renewed.expires_ms = saturating_add(now_ms, tile_lifetime_ms(answer->headers, now_ms));
    renewed.used_ms = now_ms;
    write_tile_meta(cache, z, x, y, renewed);
    return std::move(cached->bytes);
  }
  // The server's wait runs from when its answer arrived, not from when the call began.
  const std::int64_t arrived_ms = std::max(now_ms, wall_clock_ms());
  std::optional<std::int64_t> wait = parse_retry_after(answer->headers, arrived_ms);
  std::expected<std::string, std::string> result;
  if (status == 403 || status == 418 || status == 429) {
    if (!wait) wait = kRefusalWaitMs;
    result = fall_back("the map server refused the request (" + code + ")");
  } else {
    if (!wait && status >= 500 && status <= 599) wait = kServerErrorWaitMs;
    result = fall_back("the map server answered " + code);
  }
  if (wait) gate.raise_wait(saturating_add(arrived_ms, *wait));
  return result;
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
  {
    std::lock_guard hold(tiles.client_lock);
    if (!tiles.client) {
      auto built = build_map_client(app);
      if (!built) return call.responder.error(std::move(built.error()));
      tiles.client = std::move(*built);
    }
    client = tiles.client;
  }
  auto cache_root = platform::app_cache_folder();
  if (!cache_root) return call.responder.error("no cache folder for map tiles (" + cache_root.error() + ")");
  const TileCache cache{*cache_root / "map-tiles", kTileCacheCap};
  auto tile = fetch_map_tile(tiles.gate, *client, cache, wall_clock_ms(), zxy[0], zxy[1], zxy[2]);
  if (!tile) return call.responder.error(std::move(tile.error()));
  call.responder.bytes(std::move(*tile));
}

}  // namespace tavlen::pictures
