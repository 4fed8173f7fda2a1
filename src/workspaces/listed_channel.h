// A channel listing as the front-end sends it in `set_channel_listing`: one synced channel of one
// account, with the workspace that holds it, its present and earlier names, and its notes. The
// host only reads it; the JSON form (snake_case keys, an object by key or an array by position)
// comes from the record's description below, through the JSON layer's record reader.
// Plain values; no locks.
#pragma once

#include <string>
#include <vector>

#include "json/record.h"
#include "records/workspace_records.h"

namespace tavlen::workspaces {

using records::ListedNote;

struct ListedChannel {
  std::string account_id;
  std::string workspace_id;
  std::string workspace_name;
  bool guest = false;
  std::string channel_id;
  std::string channel_name;
  std::vector<std::string> former_names;
  bool whole_channel = false;
  std::vector<ListedNote> notes;  // in the order sent
  friend bool operator==(const ListedChannel&, const ListedChannel&) = default;
};

}  // namespace tavlen::workspaces

template <>
struct tavlen::json::Describe<tavlen::workspaces::ListedChannel> {
  using T = tavlen::workspaces::ListedChannel;
  static constexpr auto record = json::record<T>("ListedChannel",
      json::field("account_id", &T::account_id),
      json::field("workspace_id", &T::workspace_id),
      json::field("workspace_name", &T::workspace_name),
      json::field("guest", &T::guest),
      json::field("channel_id", &T::channel_id),
      json::field("channel_name", &T::channel_name),
      json::field("former_names", &T::former_names),
      json::field("whole_channel", &T::whole_channel),
      json::field("notes", &T::notes));
};
