/*
 * Finds embedded page files by request path and decompresses them on demand. Lookup and reading
 * are separate steps: find() yields an entry, and read() checks its range in the blob before
 * decoding and verifying the length.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

namespace tavlen::shell {

// Keeps views only, so the arrays must outlive the table; `entries` must be sorted by path for
// find().
AssetTable::AssetTable(std::span<const AssetEntry> entries, std::span<const unsigned char> blob,
                       std::span<const std::string_view> script_hashes)
    : entries_(entries), blob_(blob), script_hashes_(script_hashes) {}

const AssetTable& AssetTable::embedded() {
  static const AssetTable table(generated::kAssets, generated::kAssetBlob, generated::kScriptHashes);
  return table;
}

const AssetEntry* AssetTable::find(std::string_view request_path) const {
  // Without a query or fragment the position is npos and substr keeps everything. "/?v=1" becomes
  // "/" and then "/index.html".
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path == "/" || path.empty()) path = "/index.html";
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == entries_.end() || it->path != path) return nullptr;
  return &*it;
}

std::expected<std::string, std::string> AssetTable::read(const AssetEntry& entry) const {
  // Subtracting after the offset check avoids overflow in a sum: with a blob of 100, offset 90 and
  // size 20, 20 exceeds the remaining 10 and is refused.
  if (entry.offset > blob_.size() || entry.compressed_size > blob_.size() - entry.offset) {
    return std::unexpected("the embedded file " + std::string(entry.path) + " lies outside the table");
  }
  auto stream = blob_.subspan(entry.offset, entry.compressed_size);
  auto bytes = brotli_decompress(stream, entry.size);
  if (!bytes) return std::unexpected("the embedded file " + std::string(entry.path) + " " + bytes.error());
  return bytes;
}

std::expected<std::string, std::string> brotli_decompress(std::span<const unsigned char> stream,
                                                          std::size_t size) {
  // One extra byte of room tells a stream that is longer than it should be.
  std::string room(size + 1, '\0');
  // Holds the capacity going in and the number of bytes written coming out.
  std::size_t decoded = room.size();
  BrotliDecoderResult result = BrotliDecoderDecompress(
      stream.size(), stream.data(), &decoded, reinterpret_cast<std::uint8_t*>(room.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::unexpected("is not a brotli stream of " + std::to_string(size) + " bytes");
  }
  // For size 10, output of 9 or 11 bytes is caught here; 12 do not fit the buffer and already fail
  // above.
  if (decoded != size) {
    return std::unexpected("decompresses to " + std::to_string(decoded) + " bytes, not " + std::to_string(size));
  }
  room.resize(size);
  return room;
}

}  // namespace tavlen::shell
