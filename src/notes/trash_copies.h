// The record of the trash copies written this run that their caller may write again in place
// (write_copy_to_trash's `rewrite`): a name alone cannot tell "X (2).md"'s first copy from "X.md"'s
// second, so a copy is written again only at a name whose latest copy was of that same note. Per
// channel folder it keeps the `limit` most recently written copies (a copy written again counts as
// new), each as 16-byte digests of its trash name and of its note's path, so that a folder delete's
// thousands of
// copies cost little and the record never grows past its bound; an older copy is forgotten and is
// no longer written again.
// Locks: one mutex of its own, held for each look-up or insert only. Thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tavlen::notes {

class TrashCopyRecord {
 public:
  explicit TrashCopyRecord(std::size_t limit_per_channel) : limit_(limit_per_channel) {}

  // Records that the trash name `name` of the channel at `root` now holds a copy of `path` (in place
  // of any note's earlier copy there); the channel's oldest copy beyond the limit is forgotten.
  void note(const std::filesystem::path& root, std::string_view name, std::string_view path);

  // Whether the latest copy recorded at `name` in the channel at `root` is one of `path`.
  bool written_for(const std::filesystem::path& root, std::string_view name, std::string_view path) const;

 private:
  using Digest = std::array<std::uint8_t, 16>;
  struct DigestHash {
    std::size_t operator()(const Digest& digest) const noexcept;
  };
  struct Copy {
    Digest path;
    std::uint64_t turn;  // of its last write
  };
  struct Channel {
    std::unordered_map<Digest, Copy, DigestHash> copies;  // by the digest of the trash name
    std::deque<std::pair<Digest, std::uint64_t>> turns;   // the names written, oldest first
    std::uint64_t turn = 0;
  };
  static Digest digest(std::string_view text);

  const std::size_t limit_;
  mutable std::mutex lock_;
  std::map<std::string, Channel> channels_;
};

}  // namespace tavlen::notes
