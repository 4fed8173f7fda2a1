/*
 * Provides the steps that walk over data already gathered and hand out one finding per call. Each
 * next() moves its place past an entry before judging it, skips entries without a finding and
 * returns at the first one, so the following call resumes right after it. The steps keep
 * references to their inputs, which must therefore outlive them and stay unchanged until they are
 * drained. The front-matter rule and the two embed patterns can also be used on their own.
 */
#include "health/vault_check_steps.h"

#include "base/unicode_text.h"
#include "health/name_checks.h"
#include "index/parse.h"
#include "platform/links.h"

namespace tavlen::health {

namespace {

constexpr std::size_t kFrontmatterLimit = 65'536;
constexpr std::size_t kShownLine = 40;

CheckItem item(std::string path, std::optional<std::string> doc_id, std::string detail,
               std::optional<std::int64_t> bytes = std::nullopt) {
  return CheckItem{std::move(path), std::move(doc_id), std::move(detail), bytes};
}

// The first `limit` scalar values of `text`, then "…" when there were more.
std::string shown(std::string_view text, std::size_t limit) {
  // Each step moves i past one whole code point, so the cut never splits a character. With a limit
  // of 40, a text of 40 characters comes back whole, and one of 41 comes back as its first 40 and
  // the ellipsis.
  std::size_t i = 0;
  for (std::size_t n = 0; n < limit && i < text.size(); ++n) base::next_code_point(text, i);
  if (i >= text.size()) return std::string(text);
  return std::string(text.substr(0, i)) + "\u2026";
}

}  // namespace

// Lists 0 to 2 are the file lists and list 3, where files is null, is the folders. The position
// goes back to 0 only when the list changes, so a return from the inner loop keeps the place
// within the current list. A path gives at most one finding.
std::optional<CheckItem> PathScan::next() {
  for (; list_ < 4; ++list_, at_ = 0) {
    const std::vector<InventoryFile>* files = list_ == 0   ? &inventory_.notes
                                              : list_ == 1 ? &inventory_.attachments
                                              : list_ == 2 ? &inventory_.other_files
                                                           : nullptr;
    std::size_t size = files ? files->size() : inventory_.folders.size();
    while (at_ < size) {
      std::string_view path = files ? std::string_view((*files)[at_].path) : inventory_.folders[at_];
      ++at_;
      if (auto found = rule_(path)) return found;
    }
  }
  return std::nullopt;
}

PathScan scan_long_paths(const VaultInventory& inventory) { return PathScan(inventory, &check_long_path); }
PathScan scan_illegal_names(const VaultInventory& inventory) {
  return PathScan(inventory, &check_name_segments);
}

// A light line test, not a YAML parser: it reports the first top-level line that cannot be a key,
// a list entry or a comment. Text that does not open with a `---` line has no front matter and so
// no problem.
std::optional<std::string> frontmatter_problem(std::string_view text) {
  if (!text.starts_with("---\n") && !text.starts_with("---\r\n")) return std::nullopt;
  index::FrontmatterSplit split = index::split_frontmatter(text);
  if (!split.yaml) return "no closing `---` line";
  std::string_view block = *split.yaml;
  // A block that does close, but only after more than 65,536 bytes, is reported here as well and
  // its lines are not looked at.
  if (block.size() > kFrontmatterLimit) return "no closing `---` line within 64 KB";
  while (!block.empty()) {
    std::size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    // A last line without a line feed leaves the block empty, which ends the loop.
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view t = base::trim_white_space(line);
    if (t.empty() || t.starts_with('#')) continue;
    // Indentation is tested on the raw line because trimming has removed it from t. Indented lines
    // belong to the value of a key above, so they need no colon.
    if (line.starts_with(' ') || line.starts_with('\t')) continue;
    if (t == "-" || t.starts_with("- ")) continue;
    // A colon anywhere after the first character is enough: "title: x" and "a:b" pass, while
    // "title" and ": x" are reported.
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon != 0) continue;
    return "`" + shown(t, kShownLine) + "` is not `key: value`";
  }
  return std::nullopt;
}

std::optional<CheckItem> FrontmatterClose::next() {
  while (at_ < reads_.size()) {
    const MarkdownRead& read = reads_[at_++];
    if (!read.is_note || !read.text || !is_markdown_name(read.path)) continue;
    if (auto detail = frontmatter_problem(*read.text)) return item(read.path, std::nullopt, std::move(*detail));
  }
  return std::nullopt;
}

std::optional<CheckItem> IndexFreshness::next() {
  while (at_ < rows_.size()) {
    const index::NoteRow& row = rows_[at_++];
    auto found = notes_.find(row.path);
    if (found == notes_.end()) return item(row.path, row.id, "file missing");
    // The inventory holds milliseconds and the row whole seconds: 1,700,000,000,999 becomes
    // 1,700,000,000 before the comparison. Any difference counts, so a file whose time went back
    // is reported too.
    if (found->second->mtime / 1000 != row.mtime) return item(row.path, row.id, "file changed since indexed");
  }
  return std::nullopt;
}

std::optional<CheckItem> BrokenLinkFindings::next() {
  while (at_ < groups_.size()) {
    const UnresolvedGroup& group = groups_[at_++];
    auto found = inventory_.path_by_id.find(group.source_id);
    if (found == inventory_.path_by_id.end()) continue;
    std::string detail = "`" + group.first_target + "`";
    // The first target is shown by name and so left out of the rest: a group of 3 reads "`target`
    // and 2 more".
    if (group.count > 1) detail += " and " + std::to_string(group.count - 1) + " more";
    return item(found->second, group.source_id, std::move(detail));
  }
  return std::nullopt;
}

std::optional<CheckItem> HistoryFindings::next() {
  while (at_ < rows_.size()) {
    const docstore::DocHistory& row = rows_[at_++];
    if (find_inventory_entry(row.doc_id, inventory_, live_)) continue;
    // No path is known for an orphan, so the document id stands in its place. The bytes are passed
    // on for the sized result, which sorts and sums by them.
    return item(row.doc_id, row.doc_id, std::to_string(row.updates) + " updates", row.bytes);
  }
  return std::nullopt;
}

std::optional<std::string> EvictedPaths::next() {
  while (at_ < paths_.size()) {
    const std::string& given = paths_[at_++];
    bool sound = true;
    std::filesystem::path parent = folder_;
    std::string_view name;
    // Segments before the last are added to the parent and the last one stays in name, so
    // "notes/a.md" leads to "notes/.a.md.icloud" below the folder. An empty path or a trailing
    // separator yields an empty name and is passed over.
    std::size_t start = 0;
    for (;;) {
      std::size_t end = given.find_first_of("/\\", start);
      name = std::string_view(given).substr(start, end == std::string::npos ? end : end - start);
      if (name.empty() || name == "." || name == ".." || name.find(':') != std::string_view::npos) {
        sound = false;
        break;
      }
      if (end == std::string::npos) break;
      parent /= std::string(name);
      start = end + 1;
    }
    if (!sound) continue;
    auto kind = platform::entry_kind(parent / ("." + std::string(name) + ".icloud"), true);
    // A query that fails counts as no placeholder, so the path is not returned.
    if (kind && *kind != platform::EntryKind::Missing) return given;
  }
  return std::nullopt;
}

const index::Pattern& wiki_embed_regex() {
  // The one group takes everything between the brackets: "![[a.png|300]]" gives "a.png|300", so
  // the part after the bar is still in it.
  static const index::Pattern pattern(R"(!\[\[([^\]\n]+)\]\])");
  return pattern;
}

const index::Pattern& markdown_embed_regex() {
  // The alt text may be empty but the target may not: "![](a.png)" gives "a.png", and "![x]()"
  // does not match.
  static const index::Pattern pattern(R"(!\[[^\]\n]*\]\(([^)\n]+)\))");
  return pattern;
}

}  // namespace tavlen::health
