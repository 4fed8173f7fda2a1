/*
 * Decides whether a file is text by testing its first bytes for valid UTF-8, and remembers the
 * verdict once the file has stopped changing. One route in goes by path, the other by an open
 * folder's descriptor; both take size and last-write time first and give them to `check` with a
 * function that reads the head. That order matters: if the file changes during the read, the
 * verdict is stored under the old size and time, which a later lookup compares with the new ones.
 */
#include "notes/text_check.h"

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "base/whole_file.h"
#include "platform/beneath.h"
#include "platform/utf8.h"

namespace tavlen::notes {
namespace {

constexpr std::int64_t kFreshness = 2'000'000'000;  // ns: newer files may still be changing

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TextVerdict judge(std::string_view head) {
  platform::Utf8Scan scan = platform::scan_utf8(head);
  if (scan.valid_up_to == head.size()) return TextVerdict::Text;
  // Only a head of exactly the cap may have been cut by the read itself. A shorter one is the
  // whole file, so a character left incomplete at its end is a real error.
  if (head.size() == kTextReadCap && scan.cut_at_end) return TextVerdict::Text;
  return TextVerdict::NotText;
}

}  // namespace

std::optional<TextVerdict> TextVerdictCache::lookup(const std::filesystem::path& file,
                                                    std::uint64_t size,
                                                    std::int64_t modified_ns) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(file);
  // A stale entry is left in place; the store after the new read overwrites it.
  if (it == entries_.end() || it->second.size != size || it->second.modified_ns != modified_ns) {
    return std::nullopt;
  }
  return it->second.verdict;
}

void TextVerdictCache::store(const std::filesystem::path& file, std::uint64_t size,
                             std::int64_t modified_ns, TextVerdict verdict) {
  if (verdict == TextVerdict::Unreadable) return;
  std::lock_guard lock(mutex_);
  // The map is emptied even when `file` is already in it and would only be updated.
  if (entries_.size() >= capacity_) entries_.clear();
  entries_.insert_or_assign(file, Entry{size, modified_ns, verdict});
}

std::size_t TextVerdictCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

namespace {

TextVerdictCache& shared_cache() {
  static TextVerdictCache cache(200'000);
  return cache;
}

// The verdict for a file of the given size and time, from the cache or by `read_head`.
template <class ReadHead>
TextVerdict check(const std::filesystem::path& file, std::uint64_t size, std::int64_t modified,
                  ReadHead read_head, TextVerdictCache& cache) {
  const std::int64_t now = now_ns();
  // A file dated in the future is not cached, and exactly two seconds is old enough. Two quick
  // writes can leave the same size and time, which would make an outdated verdict look current.
  const bool cacheable = modified <= now && now - modified >= kFreshness;
  if (cacheable) {
    if (auto cached = cache.lookup(file, size, modified)) return *cached;
  }
  // A pipe or device is Unreadable rather than waited on.
  auto head = read_head();
  if (!head) return TextVerdict::Unreadable;
  TextVerdict verdict = judge(*head);
  if (cacheable) cache.store(file, size, modified, verdict);
  return verdict;
}

}  // namespace

TextVerdict text_check(const std::filesystem::path& file, TextVerdictCache& cache) {
  struct stat info {};
  // stat follows links, so size and time are those of the file that will be read.
  if (::stat(file.c_str(), &info) != 0) return TextVerdict::Unreadable;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const std::int64_t modified =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return check(file, size, modified, [&] { return base::read_whole_file(file, kTextReadCap); }, cache);
}

TextVerdict text_check_cached(const std::filesystem::path& file) {
  return text_check(file, shared_cache());
}

TextVerdict text_check_cached_at(int folder, std::string_view name, const std::filesystem::path& file) {
  auto status = platform::entry_status_at(folder, name);
  if (!status || status->kind == platform::EntryKind::Missing ||
      status->kind == platform::EntryKind::Link) {
    return TextVerdict::Unreadable;
  }
  return check(file, status->size, status->modified_ns,
               [&] { return base::read_whole_file_at(folder, name, kTextReadCap); }, shared_cache());
}

}  // namespace tavlen::notes
