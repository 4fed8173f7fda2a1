/*
 * Answers questions about folders by looking at the disk afresh on each call. Names are first
 * cleaned by local_folder_name, and free_folder_name then probes for an unused path. The two
 * channel tests complement each other: one checks where the folder lies, the other what its record
 * says, and neither implies the other.
 */
#include "workspaces/local_folder_names.h"

#include "base/unicode_text.h"
#include "platform/beneath.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "workspaces/local_workspace_records.h"
#include "workspaces/workspace_folder.h"
#include "workspaces/workspace_folder_records.h"
#include "workspaces/workspace_keys.h"

namespace tavlen::workspaces {

namespace {

// A kind that cannot be read counts as free, just like a missing entry, so a true answer does not
// prove that the path can be created.
bool is_free(const std::filesystem::path& candidate) {
  auto kind = platform::entry_kind(candidate, true);
  return !kind || *kind == platform::EntryKind::Missing;
}

}  // namespace

std::expected<std::string, std::string> local_folder_name(std::string_view name, std::string_view kind) {
  const std::string_view trimmed = base::trim_white_space(name);
  const std::string invalid = "invalid " + std::string(kind) + " name";
  // The search also finds nothing in an empty string, so this one test refuses "", ".." and ". .".
  if (trimmed.find_first_not_of(". ") == std::string_view::npos) return std::unexpected(invalid);
  if (trimmed.find_first_of("/\\") != std::string_view::npos) return std::unexpected(invalid);
  return folder_name_for(trimmed);
}

std::expected<std::filesystem::path, std::string> free_folder_name(const std::filesystem::path& parent,
                                                                   std::string_view name) {
  const std::string base(name);
  if (is_free(parent / base)) return parent / base;
  // "Notes" is followed by "Notes 2" and so on up to "Notes 99", 99 candidates in all. Nothing is
  // created or reserved, so the answer can be out of date by the time it is used.
  for (int n = 2; n <= 99; ++n) {
    std::filesystem::path candidate = parent / (base + " " + std::to_string(n));
    if (is_free(candidate)) return candidate;
  }
  return std::unexpected(std::string("a folder with that name already exists"));
}

bool holds_only_workspace_mark(const std::filesystem::path& folder) {
  const std::filesystem::path context = folder / ".context";
  if (!is_real_folder(context)) return false;
  auto opened = platform::open_folder(context);
  if (!opened) return false;
  auto listing = platform::list_folder_at(opened->fd());
  if (!listing) return false;
  std::size_t position = 0;
  auto first = next_meaningful_entry(*listing, position);
  // The second call continues from the same position, and finding another entry there means the
  // folder holds more than the mark.
  if (!first || *first != kWorkspaceMarkFile || next_meaningful_entry(*listing, position)) return false;
  return read_context_record(folder, kWorkspaceMarkFile).has_value();
}

bool channel_folder_in_workspace(const std::filesystem::path& channel_folder,
                                 const std::filesystem::path& workspace_folder) {
  if (!is_real_folder(channel_folder)) return false;
  if (platform::is_link(channel_folder / ".context")) return false;
  // A trailing separator leaves an empty file name, and the parent of "/w/c/" would be "/w/c", the
  // channel itself. Trimming to "/w/c" first makes the parent "/w".
  std::filesystem::path trimmed = channel_folder;
  while (!trimmed.has_filename() && trimmed.has_relative_path()) trimmed = trimmed.parent_path();
  // A bare root has no parent folder to compare.
  if (!trimmed.has_relative_path()) return false;
  auto parent = platform::canonical_path(trimmed.parent_path());
  if (!parent) return false;
  return same_path(*parent, workspace_folder);
}

// The organisation must be present and equal. An account or server that is absent or null does not
// count against the match, but one that is present must agree.
bool channel_of_workspace(const std::filesystem::path& channel_folder, const records::WorkspaceKey& key) {
  auto value = read_channel_config_value(channel_folder);
  if (!value) return false;
  const auto* object = value->as_object();
  if (!object || object->empty()) return false;
  const json::Value* organization = value->find("organizationId");
  // Comparing optionals also refuses a value that is not a string, since an empty optional never
  // equals a filled one.
  if (!organization || organization->as_string() != std::optional<std::string_view>(key.org_id)) return false;
  if (const json::Value* account = value->find("accountUserId"); account && !account->is_null()) {
    if (account->as_string() != std::optional<std::string_view>(key.account_user_id)) return false;
  }
  const json::Value* server = value->find("server");
  if (!server || server->is_null()) return true;
  auto text = server->as_string();
  return text && same_server(*text, key.server);
}

bool same_server(std::string_view a, std::string_view b) { return normalize_server(a) == normalize_server(b); }

}  // namespace tavlen::workspaces
