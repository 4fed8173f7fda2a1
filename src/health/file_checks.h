// The checks of the vault check report that look only at the channel's files: their paths and
// sizes from the inventory and the markdown reads of the run. Pure functions of their inputs:
// they open no file and touch no database.
#pragma once

#include <vector>

#include "health/vault_check_report.h"
#include "health/vault_inventory.h"

namespace tavlen::health {

inline constexpr std::int64_t kReadLimit = 10'485'760;  // notes above 10 MiB are not read

// Notes of 0 bytes.
std::vector<CheckItem> check_empty_notes(const VaultInventory& inventory);
// Reads with a problem, notes and unindexed markdown files alike.
std::vector<CheckItem> check_unreadable_notes(const std::vector<MarkdownRead>& reads);
// Paths of the four lists whose match keys (NFC, then lower case) collide; each one a finding.
std::vector<CheckItem> check_case_collisions(const VaultInventory& inventory);
// Markdown files of the other files, with their sizes.
std::vector<CheckItem> check_unindexed_markdown(const VaultInventory& inventory);
// Notes above 10 MiB, with "{n} MB".
std::vector<CheckItem> check_oversized_notes(const VaultInventory& inventory);

}  // namespace tavlen::health
