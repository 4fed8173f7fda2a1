// The "missing-embeds" check: in every indexed note read as text (2 MiB at most), the wiki embeds
// and markdown image links outside code whose target matches no file and no note of the channel,
// and wiki embeds of attachments whose file name several files share. Works on the inventory and
// the run's reads only; every lookup is a hash lookup over sets built once per run. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "health/vault_check_report.h"
#include "health/vault_inventory.h"
#include "pictures/embed_resolution.h"
#include "records/bring_in_records.h"

namespace tavlen::health {

// The name index and target resolution are the embeds' own (pictures/embed_resolution.h).
using pictures::EmbedNameIndex;
using pictures::build_embed_name_index;
using pictures::resolve_embed_target;

CheckResult check_missing_embeds(const VaultInventory& inventory, const std::vector<MarkdownRead>& reads);

// The wiki-embed targets of a text in order, cut at "|" and "#" and trimmed; empty ones dropped.
std::vector<std::string> collect_wiki_embed_targets(std::string_view text);

// "/"-separated segments resolved lexically: empty and "." dropped, ".." removes the one before.
std::string normalize_rel_path(std::string_view text);

}  // namespace tavlen::health
