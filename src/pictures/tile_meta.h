// The record beside each cached map tile, `{y}.json`: the validators of the answer that brought the
// tile, until when it is fresh and when it was last used. Written as one compact object with all four
// keys (null for a missing validator); read from that form, an object with the validators left out,
// or an array of the four values. Pure; no lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"

namespace tavlen::pictures {

struct Meta {
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  std::int64_t expires_ms = 0;  // fresh while now < expires_ms
  std::int64_t used_ms = 0;     // last stored, confirmed or served; the eviction order
  friend bool operator==(const Meta&, const Meta&) = default;
};

// The record's bytes as a Meta; any fault (a second value, a fraction, a missing time, a key given
// twice) is a failure, which callers treat as no record.
std::expected<Meta, std::string> read_tile_meta(std::string_view bytes);

// {"etag":...,"last_modified":...,"expires_ms":...,"used_ms":...}, no white space.
std::string write_tile_meta_text(const Meta& meta);

}  // namespace tavlen::pictures

template <>
struct tavlen::json::Describe<tavlen::pictures::Meta> {
  using M = tavlen::pictures::Meta;
  static constexpr auto record = json::record<M>("Meta", json::field("etag", &M::etag),
                                                 json::field("last_modified", &M::last_modified),
                                                 json::field("expires_ms", &M::expires_ms),
                                                 json::field("used_ms", &M::used_ms));
};
