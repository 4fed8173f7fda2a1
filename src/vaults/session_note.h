// The page's last report on the sign-in session (`SessionNote`, argument `note` of note_session):
// the server it belongs to, whether the person is signed in there, the accounts the page holds and
// which account each channel folder belongs to. A plain value; the application state keeps the last
// one applied behind its own lock (see session_gate.h).
#pragma once

#include <string>
#include <vector>

#include "json/record.h"
#include "records/session_records.h"

namespace tavlen::vaults {

// Read from an object (all four keys required) or an array of the four values in this order.
// In `folders`, a null value and an empty string both mean "listed without an account".
struct SessionNote {
  std::string server;
  bool signed_in = false;
  std::vector<records::HeldAccount> held;
  records::StringMap folders;
  friend bool operator==(const SessionNote&, const SessionNote&) = default;
};

}  // namespace tavlen::vaults

template <>
struct tavlen::json::Describe<tavlen::vaults::SessionNote> {
  using T = tavlen::vaults::SessionNote;
  static constexpr auto record = json::record<T>("SessionNote",
      json::field("server", &T::server),
      json::field("signedIn", &T::signed_in),
      json::field("held", &T::held),
      json::field("folders", &T::folders));
};
