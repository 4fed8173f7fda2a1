#include "workspaces/workspace_keys.h"

#include "base/unicode_text.h"

namespace tavlen::workspaces {

std::string normalize_server(std::string_view server) {
  std::string_view trimmed = base::trim_white_space(server);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  return base::lower_case(trimmed);
}

bool workspace_key_matches(const records::WorkspaceKey& key, const records::WorkspaceFolderRecord& record) {
  return normalize_server(record.server) == normalize_server(key.server) && record.org_id == key.org_id &&
         record.account_user_id == key.account_user_id;
}

}  // namespace tavlen::workspaces
