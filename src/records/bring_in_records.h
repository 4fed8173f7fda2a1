// Answers of the bring-in, the embed resolver and the vault health, and the bring-in's moves record.
// Answers are written compactly with keys in a fixed order and never read back; the moves record
// (`moved-folders.json` in the settings folder) is read from text and written indented. Integers are
// signed 64-bit unless a field says otherwise. Plain values; no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/record.h"

namespace tavlen::records {

// ---- Embeds

// What an embed target names: {"kind":"file","path"}, {"kind":"ambiguous","paths"} or
// {"kind":"missing"}.
struct EmbedFile {
  std::string path;
  friend bool operator==(const EmbedFile&, const EmbedFile&) = default;
};
struct EmbedAmbiguous {
  std::vector<std::string> paths;  // every candidate, in the resolver's order
  friend bool operator==(const EmbedAmbiguous&, const EmbedAmbiguous&) = default;
};
struct EmbedMissing {
  friend bool operator==(const EmbedMissing&, const EmbedMissing&) = default;
};
using EmbedResolution = std::variant<EmbedFile, EmbedAmbiguous, EmbedMissing>;

// ---- Bring-in

struct GroupFile {
  std::string path;
  std::uint64_t bytes = 0;
  friend bool operator==(const GroupFile&, const GroupFile&) = default;
};

// Files of one sort (the answer of unsynced_files is a list of them, and so is the census's
// `leftOut`). `files` is left out when the producer lists none.
struct FileGroup {
  std::string kind;  // the group's label, e.g. "files over 20 MB"
  std::uint64_t count = 0;
  std::vector<GroupFile> files;
  friend bool operator==(const FileGroup&, const FileGroup&) = default;
};

// Something inside an examined folder that stands in the way of bringing it in.
struct InTheWay {
  std::string path;
  bool live = false;  // another channel's folder (true) or files a channel left behind (false)
  friend bool operator==(const InTheWay&, const InTheWay&) = default;
};

// Writes `leftOut` and the groups as one member of the object being written.
void write_left_out_field(json::Writer& w, const std::vector<FileGroup>& groups);
// Writes `inTheWay` and the entries as one member; writes nothing for an empty list.
void write_in_the_way_field(json::Writer& w, const std::vector<InTheWay>& entries);

// One folder the bring-in moved. As an array: three or four elements (`at` 0 when left off).
struct MovedEntry {
  std::string from;
  std::string to;
  std::string id;         // the identity stamp of the moved folder
  std::uint64_t at = 0;   // Unix seconds
  friend bool operator==(const MovedEntry&, const MovedEntry&) = default;
};

// The moves record, {"moves": [...]}.
struct MovedRecord {
  std::vector<MovedEntry> moves;
  friend bool operator==(const MovedRecord&, const MovedRecord&) = default;
};

// Reads the text of moved-folders.json; the first fault fails, with its line and column.
json::Result<MovedRecord> read_moved_record(std::string_view text);
// The file's text, indented by two blanks, every entry with its four keys.
std::string write_moved_record(const MovedRecord& record);

// ---- Vault statistics and checks

struct CountBytes {
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  friend bool operator==(const CountBytes&, const CountBytes&) = default;
};

struct NoteCounts {
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  std::int64_t empty = 0;
  friend bool operator==(const NoteCounts&, const NoteCounts&) = default;
};

// The index database with its write-ahead and shared-memory files.
struct IndexSize {
  std::int64_t bytes = 0;
  friend bool operator==(const IndexSize&, const IndexSize&) = default;
};

struct HistoryStats {
  std::int64_t docs = 0;
  std::int64_t updates = 0;
  std::int64_t bytes = 0;
  std::int64_t orphan_docs = 0;
  std::int64_t orphan_bytes = 0;
  friend bool operator==(const HistoryStats&, const HistoryStats&) = default;
};

struct SizedFile {
  std::string path;
  std::int64_t bytes = 0;
  std::int64_t mtime = 0;  // Unix ms
  friend bool operator==(const SizedFile&, const SizedFile&) = default;
};

struct HeavyHistory {
  std::string doc_id;
  std::optional<std::string> path;  // the note whose document it is; written null when none
  std::int64_t updates = 0;
  std::int64_t bytes = 0;
  friend bool operator==(const HeavyHistory&, const HeavyHistory&) = default;
};

inline constexpr std::size_t kActivityWeeks = 12;
inline constexpr std::size_t kActivityDays = 371;

// Notes by week and by day of their last change, the oldest first, the last the current one.
// A fresh value holds 12 and 371 zeros, so an empty channel still writes the full arrays.
struct Activity {
  std::int64_t modified_last_7d = 0;
  std::int64_t modified_last_30d = 0;
  std::vector<std::int64_t> weeks = std::vector<std::int64_t>(kActivityWeeks);
  std::vector<std::int64_t> days = std::vector<std::int64_t>(kActivityDays);
  friend bool operator==(const Activity&, const Activity&) = default;
};

// The answer of vault_stats.
struct VaultStats {
  std::int64_t computed_at = 0;
  NoteCounts notes;
  std::int64_t folders = 0;
  CountBytes attachments;
  CountBytes other_files;
  std::int64_t tags = 0;
  std::int64_t links = 0;
  std::int64_t broken_links = 0;
  IndexSize index;
  HistoryStats history;
  std::vector<SizedFile> largest_notes;
  std::vector<SizedFile> largest_files;
  std::vector<HeavyHistory> heaviest_history;
  Activity activity;
  friend bool operator==(const VaultStats&, const VaultStats&) = default;
};

// The size member of a vault check's result or item: `bytes` and the size, or null when none.
void write_item_size_field(json::Writer& w, std::optional<std::int64_t> bytes);

}  // namespace tavlen::records

template <>
struct tavlen::json::Codec<tavlen::records::EmbedResolution> {
  static void write(Writer& w, const tavlen::records::EmbedResolution& v);
};

template <>
struct tavlen::json::Describe<tavlen::records::GroupFile> {
  using T = tavlen::records::GroupFile;
  static constexpr auto record = json::record<T>("GroupFile",
      json::field("path", &T::path),
      json::field("bytes", &T::bytes));
};

template <>
struct tavlen::json::Describe<tavlen::records::FileGroup> {
  using T = tavlen::records::FileGroup;
  static constexpr auto record = json::record<T>("FileGroup",
      json::field("kind", &T::kind),
      json::field("count", &T::count),
      json::field("files", &T::files).omit_when_empty());
};

template <>
struct tavlen::json::Describe<tavlen::records::InTheWay> {
  using T = tavlen::records::InTheWay;
  static constexpr auto record = json::record<T>("InTheWay",
      json::field("path", &T::path),
      json::field("live", &T::live));
};

template <>
struct tavlen::json::Describe<tavlen::records::MovedEntry> {
  using T = tavlen::records::MovedEntry;
  static constexpr auto record = json::record<T>("MovedEntry",
      json::field("from", &T::from),
      json::field("to", &T::to),
      json::field("id", &T::id),
      json::field("at", &T::at).defaulted());
};

template <>
struct tavlen::json::Describe<tavlen::records::MovedRecord> {
  using T = tavlen::records::MovedRecord;
  static constexpr auto record = json::record<T>("MovedRecord",
      json::field("moves", &T::moves));
};

template <>
struct tavlen::json::Describe<tavlen::records::CountBytes> {
  using T = tavlen::records::CountBytes;
  static constexpr auto record = json::record<T>("CountBytes",
      json::field("count", &T::count),
      json::field("bytes", &T::bytes));
};

template <>
struct tavlen::json::Describe<tavlen::records::NoteCounts> {
  using T = tavlen::records::NoteCounts;
  static constexpr auto record = json::record<T>("NoteCounts",
      json::field("count", &T::count),
      json::field("bytes", &T::bytes),
      json::field("empty", &T::empty));
};

template <>
struct tavlen::json::Describe<tavlen::records::IndexSize> {
  using T = tavlen::records::IndexSize;
  static constexpr auto record = json::record<T>("IndexSize",
      json::field("bytes", &T::bytes));
};

template <>
struct tavlen::json::Describe<tavlen::records::HistoryStats> {
  using T = tavlen::records::HistoryStats;
  static constexpr auto record = json::record<T>("HistoryStats",
      json::field("docs", &T::docs),
      json::field("updates", &T::updates),
      json::field("bytes", &T::bytes),
      json::field("orphanDocs", &T::orphan_docs),
      json::field("orphanBytes", &T::orphan_bytes));
};

template <>
struct tavlen::json::Describe<tavlen::records::SizedFile> {
  using T = tavlen::records::SizedFile;
  static constexpr auto record = json::record<T>("SizedFile",
      json::field("path", &T::path),
      json::field("bytes", &T::bytes),
      json::field("mtime", &T::mtime));
};

template <>
struct tavlen::json::Describe<tavlen::records::HeavyHistory> {
  using T = tavlen::records::HeavyHistory;
  static constexpr auto record = json::record<T>("HeavyHistory",
      json::field("docId", &T::doc_id),
      json::field("path", &T::path),
      json::field("updates", &T::updates),
      json::field("bytes", &T::bytes));
};

template <>
struct tavlen::json::Describe<tavlen::records::Activity> {
  using T = tavlen::records::Activity;
  static constexpr auto record = json::record<T>("Activity",
      json::field("modifiedLast7d", &T::modified_last_7d),
      json::field("modifiedLast30d", &T::modified_last_30d),
      json::field("weeks", &T::weeks),
      json::field("days", &T::days));
};

template <>
struct tavlen::json::Describe<tavlen::records::VaultStats> {
  using T = tavlen::records::VaultStats;
  static constexpr auto record = json::record<T>("VaultStats",
      json::field("computedAt", &T::computed_at),
      json::field("notes", &T::notes),
      json::field("folders", &T::folders),
      json::field("attachments", &T::attachments),
      json::field("otherFiles", &T::other_files),
      json::field("tags", &T::tags),
      json::field("links", &T::links),
      json::field("brokenLinks", &T::broken_links),
      json::field("index", &T::index),
      json::field("history", &T::history),
      json::field("largestNotes", &T::largest_notes),
      json::field("largestFiles", &T::largest_files),
      json::field("heaviestHistory", &T::heaviest_history),
      json::field("activity", &T::activity));
};
