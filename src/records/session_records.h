// The two typed parts of the page's sign-in note (argument `note` of note_session): the held
// accounts and the folder map. Both are read from the parsed argument, so their messages carry no
// position; the note's reader wraps a failure as the argument's. Plain values; no locks.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/value.h"

namespace tavlen::records {

// One account the page holds a session for. As an array: [userId, server, unreachable].
struct HeldAccount {
  std::string user_id;
  std::string server;
  bool unreachable = false;  // the account's server is out of reach
  friend bool operator==(const HeldAccount&, const HeldAccount&) = default;
};

// Folder paths as the page writes them, each with a text or null. A null value is an entry
// without text, unlike a key that is not there.
using StringMap = std::map<std::string, std::optional<std::string>>;

}  // namespace tavlen::records

template <>
struct tavlen::json::Describe<tavlen::records::HeldAccount> {
  using T = tavlen::records::HeldAccount;
  static constexpr auto record = json::record<T>("HeldAccount",
      json::field("userId", &T::user_id),
      json::field("server", &T::server),
      json::field("unreachable", &T::unreachable));
};

// The JSON layer has no map type; this reads the one map the records use, so a note's description
// can hold it as a field.
template <>
struct tavlen::json::Codec<tavlen::records::StringMap> {
  static Result<void> read(Source& src, tavlen::records::StringMap& out);
};
