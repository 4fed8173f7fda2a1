// The steps that feed six checks of the vault check report, each a sequence the run pulls one
// item at a time (next() answers none once the input is used up, and again after): the path
// rules over the inventory's paths, the front-matter close over the markdown reads, the index's
// freshness, the broken links per source note, the orphaned histories; and the placeholder test
// of the disk-delete signature. They only read and hold nothing but their place. The two embed
// patterns of the missing-embeds check are here too, compiled once on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "docstore/doc_upkeep.h"
#include "health/vault_check_report.h"
#include "health/vault_inventory.h"
#include "index/text_pattern.h"

namespace tavlen::health {

// Every item a step yields, in order.
template <class Step>
std::vector<CheckItem> drain(Step step) {
  std::vector<CheckItem> out;
  while (auto item = step.next()) out.push_back(std::move(*item));
  return out;
}

// The paths of notes, attachments, other files, then folders, each through one path rule.
class PathScan {
 public:
  using Rule = std::optional<CheckItem> (*)(std::string_view path);
  PathScan(const VaultInventory& inventory, Rule rule) : inventory_(inventory), rule_(rule) {}
  std::optional<CheckItem> next();

 private:
  const VaultInventory& inventory_;
  Rule rule_;
  std::size_t list_ = 0;
  std::size_t at_ = 0;
};

PathScan scan_long_paths(const VaultInventory& inventory);
PathScan scan_illegal_names(const VaultInventory& inventory);

// "bad-frontmatter" items of markdown notes read as text.
class FrontmatterClose {
 public:
  explicit FrontmatterClose(const std::vector<MarkdownRead>& reads) : reads_(reads) {}
  std::optional<CheckItem> next();

 private:
  const std::vector<MarkdownRead>& reads_;
  std::size_t at_ = 0;
};

// The detail of a note's broken front matter, or none.
std::optional<std::string> frontmatter_problem(std::string_view text);

using NoteMap = std::unordered_map<std::string_view, const InventoryFile*>;

// "stale-index" items: rows whose file is not a note of the inventory, or whose second differs.
class IndexFreshness {
 public:
  IndexFreshness(const std::vector<index::NoteRow>& rows, const NoteMap& notes) : rows_(rows), notes_(notes) {}
  std::optional<CheckItem> next();

 private:
  const std::vector<index::NoteRow>& rows_;
  const NoteMap& notes_;
  std::size_t at_ = 0;
};

struct UnresolvedGroup {
  std::string source_id;
  std::string first_target;
  std::int64_t count = 1;
};

// "broken-links" items of the groups whose source note has a path.
class BrokenLinkFindings {
 public:
  BrokenLinkFindings(const std::vector<UnresolvedGroup>& groups, const VaultInventory& inventory)
      : groups_(groups), inventory_(inventory) {}
  std::optional<CheckItem> next();

 private:
  const std::vector<UnresolvedGroup>& groups_;
  const VaultInventory& inventory_;
  std::size_t at_ = 0;
};

// "orphan-history" items of the histories no note and no live document owns.
class HistoryFindings {
 public:
  HistoryFindings(const std::vector<docstore::DocHistory>& rows, const VaultInventory& inventory,
                  const LiveDocs& live)
      : rows_(rows), inventory_(inventory), live_(live) {}
  std::optional<CheckItem> next();

 private:
  const std::vector<docstore::DocHistory>& rows_;
  const VaultInventory& inventory_;
  const LiveDocs& live_;
  std::size_t at_ = 0;
};

// The given paths, in order and as given, beside which an iCloud placeholder ".{name}.icloud"
// exists (links followed). A path with an empty, ".", ".." or ":"-holding segment ("/" and "\"
// both separate) is passed over. One attribute read per accepted path.
class EvictedPaths {
 public:
  EvictedPaths(const std::filesystem::path& folder, const std::vector<std::string>& paths)
      : folder_(folder), paths_(paths) {}
  std::optional<std::string> next();

 private:
  const std::filesystem::path& folder_;
  const std::vector<std::string>& paths_;
  std::size_t at_ = 0;
};

// "!\[\[([^\]\n]+)\]\]" and "!\[[^\]\n]*\]\(([^)\n]+)\)".
const index::Pattern& wiki_embed_regex();
const index::Pattern& markdown_embed_regex();

}  // namespace tavlen::health

namespace tavlen::health {

inline FrontmatterClose check_frontmatter_close(const std::vector<MarkdownRead>& reads) {
  return FrontmatterClose(reads);
}
inline IndexFreshness check_index_freshness(const std::vector<index::NoteRow>& rows, const NoteMap& notes) {
  return IndexFreshness(rows, notes);
}
inline BrokenLinkFindings format_broken_link_findings(const std::vector<UnresolvedGroup>& groups,
                                                      const VaultInventory& inventory) {
  return BrokenLinkFindings(groups, inventory);
}
inline HistoryFindings format_history_findings(const std::vector<docstore::DocHistory>& rows,
                                               const VaultInventory& inventory, const LiveDocs& live) {
  return HistoryFindings(rows, inventory, live);
}
inline EvictedPaths filter_evicted_paths(const std::filesystem::path& folder,
                                         const std::vector<std::string>& paths) {
  return EvictedPaths(folder, paths);
}

}  // namespace tavlen::health
