// The checks of the vault check report that compare the files with the index and the document
// store, or measure the trash: duplicate titles, heavy histories, the trash's contents, and the
// grouping of unresolved links by source note that the broken-links step reads. (The stale-index,
// broken-links and orphan-history items come from vault_check_steps.h.) No locks of their own; the
// run holds the channel's lock while the queries behind their inputs run.
#pragma once

#include <filesystem>
#include <vector>

#include "docstore/doc_upkeep.h"
#include "health/vault_check_report.h"
#include "health/vault_check_steps.h"
#include "health/vault_inventory.h"
#include "index/index_answers.h"

namespace tavlen::health {

// Runs of consecutive rows with the same source id: the first target and the number of rows.
std::vector<UnresolvedGroup> group_unresolved_links(const std::vector<index::LinkTargetRow>& rows);

// Rows whose non-blank titles share a match key with another row's; detail the title as stored.
std::vector<CheckItem> check_duplicate_titles(const VaultInventory& inventory);

// Histories of at least 256 KiB and over 20 times their file, or of more than 256 updates.
std::vector<CheckItem> check_heavy_history(const std::vector<docstore::DocHistory>& rows,
                                           const VaultInventory& inventory, const LiveDocs& live);

// The top-level entries of `<root>/.context/trash`, newest first; count and bytes over all files.
// A trash that cannot be listed gives count 0, bytes 0 and no items.
CheckResult check_trash(const std::filesystem::path& root);

}  // namespace tavlen::health
