// The vault check report: its records, the two rules that turn a check's findings into its result
// (sorted by path or by size, counted in full, cut to 25 items), its JSON form, and the run of the
// sixteen checks over one channel. The run takes no lock itself: the caller holds the channel's
// lock, which guards the index database, from before the inventory to the end of the run.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavlen::index {
struct IndexDb;
}  // namespace tavlen::index

namespace tavlen::health {

inline constexpr std::size_t kItemsPerCheck = 25;

struct CheckItem {
  std::string path;  // as a rule the channel-relative path concerned
  std::optional<std::string> doc_id;
  std::optional<std::string> detail;
  std::optional<std::int64_t> bytes;
  friend bool operator==(const CheckItem&, const CheckItem&) = default;
};

struct CheckResult {
  std::string id;
  std::uint64_t count = 0;            // findings before the cut (files in the trash for "trash")
  std::optional<std::int64_t> bytes;  // sized results only
  std::vector<CheckItem> items;       // at most 25
};

struct VaultCheckReport {
  std::uint64_t computed_at = 0;  // Unix ms when the run started
  std::vector<CheckResult> results;
};

// One markdown file read whole for the content checks.
struct MarkdownRead {
  std::string path;
  std::optional<std::string> text;     // the content, when valid UTF-8 without NUL bytes
  std::optional<std::string> problem;  // "not valid UTF-8" or "contains NUL bytes" when no text
  std::int64_t size = 0;               // as the inventory recorded it
  bool is_note = false;                // from the notes list (else an unindexed markdown file)
};

// Sorted stably by path bytes, then detail (none first); counted; cut to 25; no bytes.
CheckResult finish_check_result(std::string id, std::vector<CheckItem> items);
// Sorted stably by bytes (largest first, none as 0), then path; bytes summed before the cut.
CheckResult finish_sized_check_result(std::string id, std::vector<CheckItem> items);

// The report as compact JSON, keys in their fixed order, absent values as null.
std::string write_check_report(const VaultCheckReport& report);

struct VaultInventory;
using LiveDocs = std::unordered_map<std::string, std::string>;

// computedAt, the inventory, the markdown reads, then the sixteen checks in report order. Fails
// with the database's text when the notes table, the unresolved links or the history sizes
// cannot be read; nothing else fails it.
std::expected<VaultCheckReport, std::string> run_vault_checks(const std::filesystem::path& root,
                                                             index::IndexDb& db, const LiveDocs& live);

// Notes, then unindexed markdown files of the other files, each read whole unless above 10 MiB,
// refused by path resolution or unreadable.
std::vector<MarkdownRead> read_markdown_files(const std::filesystem::path& root, const VaultInventory& inventory);

// True for a path whose lower-cased form ends with ".md" or ".markdown".
bool is_markdown_name(std::string_view path);

}  // namespace tavlen::health
