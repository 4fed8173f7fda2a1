// Whether a workspace key and a recorded workspace folder name the same server workspace: the
// servers' comparison forms equal, the organisation and account ids equal byte for byte. Names and
// paths are never compared. Pure functions; no locks.
#pragma once

#include <string>
#include <string_view>

#include "records/settings_records.h"
#include "records/workspace_records.h"

namespace tavlen::workspaces {

// The comparison form of a server address: White_Space trimmed at both ends, then every "/" at
// the end removed (white space this uncovers stays), then lower-cased with the full Unicode
// mapping. "https://S.example/ " and "https://s.example" give the same form.
std::string normalize_server(std::string_view server);

// The first two steps alone, letter case kept: how a record built from a key stores its server.
std::string trimmed_server(std::string_view server);

// Empty, or only characters with the White_Space property (invalid UTF-8 is not blank).
bool is_blank(std::string_view text);

// Same server workspace, as above. A key and a record whose three fields are all empty match.
bool workspace_key_matches(const records::WorkspaceKey& key, const records::WorkspaceFolderRecord& record);

}  // namespace tavlen::workspaces
