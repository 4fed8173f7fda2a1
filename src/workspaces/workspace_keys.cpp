/*
 * Reduces server addresses to a comparison form and tests a key against a folder record on it.
 * Matching runs both servers through normalize_server, which builds on trimmed_server, so spelling
 * differences never reach the comparison.
 */
#include "workspaces/workspace_keys.h"

#include "base/unicode_text.h"

namespace tavlen::workspaces {

std::string trimmed_server(std::string_view server) {
  // A view into the caller's text; only the return below copies.
  std::string_view trimmed = base::trim_white_space(server);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  return std::string(trimmed);
}

std::string normalize_server(std::string_view server) { return base::lower_case(trimmed_server(server)); }

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

bool workspace_key_matches(const records::WorkspaceKey& key, const records::WorkspaceFolderRecord& record) {
  return normalize_server(record.server) == normalize_server(key.server) && record.org_id == key.org_id &&
         record.account_user_id == key.account_user_id;
}

}  // namespace tavlen::workspaces
