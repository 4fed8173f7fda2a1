// The table of the page's files embedded in the executable: each file compressed as one brotli
// stream, found by its request path. The table is immutable; lookups and reads are thread-safe and
// take no lock.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "shell/generated_data.h"

namespace tavlen::shell {

class AssetTable {
 public:
  // `entries` sorted by path in byte order; offsets index `blob`.
  AssetTable(std::span<const AssetEntry> entries, std::span<const unsigned char> blob,
             std::span<const std::string_view> script_hashes);

  // The table built into this executable.
  static const AssetTable& embedded();

  std::size_t size() const { return entries_.size(); }
  std::span<const AssetEntry> entries() const { return entries_; }
  std::span<const std::string_view> script_hashes() const { return script_hashes_; }

  // The entry of a request path, or null. "/" finds "/index.html"; a query or fragment is ignored.
  const AssetEntry* find(std::string_view request_path) const;

  // The decompressed bytes of an entry of this table (or of any entry that lies in its blob).
  std::expected<std::string, std::string> read(const AssetEntry& entry) const;

 private:
  std::span<const AssetEntry> entries_;
  std::span<const unsigned char> blob_;
  std::span<const std::string_view> script_hashes_;
};

// Decompresses one brotli stream that must yield exactly `size` bytes.
std::expected<std::string, std::string> brotli_decompress(std::span<const unsigned char> stream,
                                                          std::size_t size);

}  // namespace tavlen::shell
