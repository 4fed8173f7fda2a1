/*
 * Serializes the answers through json::write_text; a missing opened vault becomes the JSON text
 * null, not an empty string.
 */
#include "records/vault_answers.h"

namespace tavlen::records {

std::string answer_vault_opened(VaultOpened opened) {
  return json::write_text(opened);
}

std::string answer_optional_vault_opened(std::optional<VaultOpened> opened) {
  if (!opened) return "null";
  return json::write_text(*opened);
}

std::string answer_folder_rename(FolderRename rename) {
  return json::write_text(rename);
}

}  // namespace tavlen::records
