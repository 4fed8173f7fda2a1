/*
 * Builds tile addresses and turns a server's answer headers into times in milliseconds.
 * Recognising an address relies on building it: the numbers are read out, passed to tile_url and
 * the result compared with the text. The header functions share find_header and number readers
 * that refuse a text not read to its end, and both Expires and Retry-After go through
 * parse_date_header. Header seconds and sums with the current time are held at the signed 64-bit
 * limits, so huge values do not wrap.
 */
#include "pictures/tile_addresses.h"

#include <array>
#include <charconv>
#include <limits>

namespace tavlen::pictures {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// A signed decimal with an optional "+" or "-", nothing else.
std::optional<std::int64_t> read_signed(std::string_view s) {
  // from_chars takes a minus sign but no plus, so a leading plus is cut off first: "+60" reads as
  // 60.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Refuses numbers beyond 64 bits and texts read only in part, such as "60s", where reading stops
  // at the s.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Digits only, so no sign or blank passes; leading zeros do, and 4294967296 is refused because it
// does not fit 32 bits.
std::optional<std::uint32_t> read_digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::int64_t saturating_seconds_to_ms(std::int64_t seconds) {
  // Compared before multiplying, because signed overflow is undefined: 9223372036854776 seconds
  // would pass the limit and becomes kMax.
  if (seconds > kMax / 1000) return kMax;
  if (seconds < kMin / 1000) return kMin;
  return seconds * 1000;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so January and February belong to the year before and a leap day
  // comes last. For 6 Nov 1994 era is 4, yoe 394, doy 250 and doe 144155, which gives 4 * 146097 +
  // 144155 - 719468 = 9075 days.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  // Only two numbers of the same sign can overflow, so the sign of b tells which limit was passed.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMax : kMin;
  return sum;
}

std::expected<std::string, std::string> tile_url(std::string_view host, std::uint32_t z, std::uint32_t x,
                                                 std::uint32_t y) {
  // Checked before the shift below, which is undefined for 64 or more. Each axis has 2^z tiles, so
  // zoom 2 allows 0 to 3.
  if (z > kMaxZoom) return std::unexpected("zoom " + std::to_string(z) + " is past the map's " + std::to_string(kMaxZoom));
  const std::uint64_t n = std::uint64_t{1} << z;
  if (x >= n || y >= n)
    return std::unexpected("there is no tile " + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y));
  return "https://" + std::string(host) + "/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) +
         ".png";
}

bool parse_tile_url(std::string_view host, std::string_view text) {
  const std::string prefix = "https://" + std::string(host) + "/";
  if (!text.starts_with(prefix) || !text.ends_with(".png")) return false;
  // The subtraction cannot go below zero: the prefix ends in a slash, which ".png" does not
  // contain, so the two cannot overlap.
  std::string_view path = text.substr(prefix.size(), text.size() - prefix.size() - 4);
  std::array<std::uint32_t, 3> numbers{};
  constexpr std::array<std::size_t, 3> kWidths{2, 7, 7};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t slash = i < 2 ? path.find('/') : path.size();
    if (slash == std::string_view::npos || slash == 0 || slash > kWidths[i]) return false;
    auto number = read_digits(path.substr(0, slash));
    if (!number) return false;
    numbers[i] = *number;
    path = i < 2 ? path.substr(slash + 1) : std::string_view();
  }
  // Building the address again settles what the loop lets through: "03" comes back as "3" and
  // differs, and a zoom or tile out of range builds nothing.
  auto built = tile_url(host, numbers[0], numbers[1], numbers[2]);
  return built && *built == text;
}

std::expected<void, std::string> check_png_response(std::uint16_t status, std::optional<std::string_view> content_type,
                                                    std::string_view body) {
  if (status != 200) return {};
  std::string_view type = content_type.value_or("");
  type = trim(type.substr(0, type.find(';')));
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (equal_ignoring_case(type, "image/png") && body.size() >= 8 && body.starts_with(kSignature)) return {};
  return std::unexpected(std::string("the map server did not send a PNG"));
}

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  // The view points into `headers`, so it is good only while that list lives unchanged.
  for (const auto& [key, value] : headers)
    if (equal_ignoring_case(key, name)) return value;
  return std::nullopt;
}

std::int64_t tile_lifetime_ms(const HeaderList& headers, std::int64_t now_ms) {
  if (auto control = find_header(headers, "Cache-Control")) {
    std::optional<std::int64_t> candidate;
    std::string_view rest = *control;
    while (true) {
      std::size_t comma = rest.find(',');
      std::string_view piece = trim(rest.substr(0, comma));
      // A later usable max-age replaces an earlier one, and an unusable one is passed over.
      if (piece.starts_with("max-age="))
        if (auto seconds = read_signed(trim(piece.substr(8)))) candidate = saturating_seconds_to_ms(*seconds);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    // A usable max-age settles the matter before Expires is looked at. 60 seconds gives 60000 ms
    // and is raised to 604800000; 1209600 seconds stays at 1209600000.
    if (candidate) return std::max(*candidate, kFreshnessFloorMs);
  }
  // Reached when Cache-Control is absent or has no usable max-age. A date already past gives a
  // negative difference, which the floor replaces.
  if (auto expires = find_header(headers, "Expires"))
    if (auto at = parse_date_header(*expires)) return std::max(saturating_add(*at, -now_ms), kFreshnessFloorMs);
  return kFreshnessFloorMs;
}

std::optional<std::int64_t> parse_retry_after(const HeaderList& headers, std::int64_t now_ms) {
  auto value = find_header(headers, "Retry-After");
  if (!value) return std::nullopt;
  std::string_view text = trim(*value);
  if (auto seconds = read_signed(text)) return saturating_seconds_to_ms(std::max<std::int64_t>(*seconds, 0));
  if (auto at = parse_date_header(text)) return std::max<std::int64_t>(saturating_add(*at, -now_ms), 0);
  return std::nullopt;
}

std::optional<std::int64_t> parse_date_header(std::string_view text) {
  std::array<std::string_view, 6> words;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i == text.size()) break;
    std::size_t end = i;
    while (end < text.size() && !is_blank(text[end])) ++end;
    // A seventh word is refused here, before it could be written past the array.
    if (count == words.size()) return std::nullopt;
    words[count++] = text.substr(i, end - i);
    i = end;
  }
  if (count != 6 || words[5] != "GMT") return std::nullopt;
  auto day = read_digits(words[1]);
  if (!day || *day < 1 || *day > 31) return std::nullopt;
  static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  unsigned month = 0;
  for (unsigned m = 0; m < kMonths.size(); ++m)
    if (words[2] == kMonths[m]) month = m + 1;
  if (month == 0) return std::nullopt;
  auto year = read_digits(words[3]);
  if (!year || *year < 1970 || *year > 9999) return std::nullopt;
  std::array<std::uint32_t, 3> clock{};
  std::size_t numbers = 0;
  std::string_view rest = words[4];
  while (true) {
    std::size_t colon = rest.find(':');
    if (auto n = read_digits(rest.substr(0, colon))) {
      if (numbers == 3) return std::nullopt;
      clock[numbers++] = *n;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  // Second 60 is let through for a leap second and counts on into the next minute.
  if (numbers != 3 || clock[0] > 23 || clock[1] > 59 || clock[2] > 60) return std::nullopt;
  // For 6 Nov 1994 08:49:37 this is 9075 days, or 784080000000 ms, plus 28800000, 2940000 and
  // 37000: 784111777000.
  return days_from_civil(*year, month, *day) * 86'400'000 + std::int64_t{clock[0]} * 3'600'000 +
         std::int64_t{clock[1]} * 60'000 + std::int64_t{clock[2]} * 1000;
}

}  // namespace tavlen::pictures
