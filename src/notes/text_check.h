// The text test: a file can be opened as a note when the first bytes read of it (at most
// 10 MiB + 1) are valid UTF-8. Verdicts of files unchanged for at least two seconds are kept in
// one process-wide cache keyed by path, size and last-write time.
//
// Thread-safe. The cache's one lock is held only for a lookup or a store, never while a file is
// read; two threads testing one file both read it and the later store wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace tavlen::notes {

enum class TextVerdict { Text, NotText, Unreadable };

inline constexpr std::size_t kTextReadCap = 10 * 1024 * 1024 + 1;

// Follows links. Never fails: any trouble is Unreadable, which is never cached. An empty file is
// Text; a file cut at the cap in the middle of a character is Text when nothing else is wrong.
TextVerdict text_check_cached(const std::filesystem::path& file);

// The same for the entry `name` of the open folder `folder` (platform/beneath.h), which is not
// followed when it is a link (Unreadable); `file` is the entry's path, the cache's key.
TextVerdict text_check_cached_at(int folder, std::string_view name, const std::filesystem::path& file);

// A bounded map of verdicts: storing into a full map (capacity entries or more) empties it first.
// Only Text and NotText are stored. Takes its own lock in every call.
class TextVerdictCache {
 public:
  explicit TextVerdictCache(std::size_t capacity) : capacity_(capacity) {}

  // The verdict stored for `file` when its size and last-write time both still match.
  std::optional<TextVerdict> lookup(const std::filesystem::path& file, std::uint64_t size,
                                    std::int64_t modified_ns) const;
  void store(const std::filesystem::path& file, std::uint64_t size, std::int64_t modified_ns,
             TextVerdict verdict);
  std::size_t size() const;

 private:
  struct Entry {
    std::uint64_t size;
    std::int64_t modified_ns;
    TextVerdict verdict;
  };
  struct PathHash {
    std::size_t operator()(const std::filesystem::path& p) const {
      return std::filesystem::hash_value(p);
    }
  };
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::filesystem::path, Entry, PathHash> entries_;
};

// The test against a given cache (text_check_cached uses the process-wide one, 200,000 entries).
TextVerdict text_check(const std::filesystem::path& file, TextVerdictCache& cache);

}  // namespace tavlen::notes
