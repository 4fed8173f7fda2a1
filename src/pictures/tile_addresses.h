// Map-tile addresses and the answer headers that steer the tile cache: building and recognising
// "https://{host}/{z}/{x}/{y}.png", the PNG check of an answer, header lookup, freshness
// (Cache-Control max-age, Expires), the server's wait (Retry-After) and HTTP dates. Pure functions;
// no lock; safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavlen::pictures {

inline constexpr std::uint32_t kMaxZoom = 19;
inline constexpr std::int64_t kFreshnessFloorMs = 604'800'000;  // 7 days

// An answer's header fields in the client's order: (name in lower case, value).
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// "https://{host}/{z}/{x}/{y}.png", or "zoom {z} is past the map's 19" / "there is no tile {z}/{x}/{y}".
std::expected<std::string, std::string> tile_url(std::string_view host, std::uint32_t z, std::uint32_t x,
                                                 std::uint32_t y);

// True exactly for the texts tile_url builds with `host`.
bool parse_tile_url(std::string_view host, std::string_view text);

// Status 200 needs type image/png (parameters, blanks and letter case aside) and a body starting with
// the PNG signature, else "the map server did not send a PNG"; any other status passes.
std::expected<void, std::string> check_png_response(std::uint16_t status, std::optional<std::string_view> content_type,
                                                    std::string_view body);

// The value of the first field named `name` (ASCII case ignored), untrimmed.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

// How long a tile from this answer stays fresh; never below the 7-day floor.
std::int64_t tile_lifetime_ms(const HeaderList& headers, std::int64_t now_ms);

// The wait Retry-After asks for (seconds or an HTTP date), never negative; none without a usable one.
std::optional<std::int64_t> parse_retry_after(const HeaderList& headers, std::int64_t now_ms);

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") in Unix milliseconds; none for anything else.
std::optional<std::int64_t> parse_date_header(std::string_view text);

// a + b, held at the signed 64-bit limits.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

}  // namespace tavlen::pictures
