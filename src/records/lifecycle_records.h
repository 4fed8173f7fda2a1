// The two typed members of the desktop lifecycle file `lifecycle.json`: the restart mark left before
// the program restarts itself, and the state of the person's choice about opening at login. Both are
// read and written inside the lifecycle record's own description (snake_case keys). Plain values; no
// locks.
#pragma once

#include <cstdint>
#include <optional>

#include "json/record.h"

namespace tavlen::records {

// Written as {"at_ms": <ms since 1970 UTC>, "hidden": <bool>}; inside the lifecycle record a mark is
// optional and written as null when there is none.
struct RestartMark {
  std::uint64_t at_ms = 0;
  bool hidden = false;  // the window was hidden: the launch after the mark starts without showing it
  friend bool operator==(const RestartMark&, const RestartMark&) = default;
};

// Written as its name; read from the name (exact case) or from {"<name>": null}.
enum class LoginChoice : std::uint8_t { unset, ask, settled };

}  // namespace tavlen::records

template <>
struct tavlen::json::Describe<tavlen::records::RestartMark> {
  using T = tavlen::records::RestartMark;
  static constexpr auto record = json::record<T>("RestartMark",
      json::field("at_ms", &T::at_ms),
      json::field("hidden", &T::hidden));
};

template <>
struct tavlen::json::Describe<tavlen::records::LoginChoice> {
  using E = tavlen::records::LoginChoice;
  static constexpr auto variants = std::to_array<json::Variant<E>>(
      {{"unset", E::unset}, {"ask", E::ask}, {"settled", E::settled}});
};
