// The byte layouts of the document store's binary requests and replies: how the snapshot and
// state-vector requests cut their payload, and the two replies `YjsStateFrame` (one document) and
// `StateVectorList` (every stored state vector), all integers unsigned 32-bit little-endian.
// Pure functions; no locks.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "docstore/yjs_store.h"

namespace tavlen::docstore {

// The snapshot (the first `snapshot_len` bytes) and the state vector (the rest). Fails with
// "binary ipc: snapshot length past end of frame".
std::expected<std::pair<std::string_view, std::string_view>, std::string> cut_snapshot_payload(
    std::string_view payload, std::uint64_t snapshot_len);

// The vectors back to back by the entries' lengths; bytes after the last are ignored. Fails with
// "binary ipc: state vector past end of frame".
std::expected<std::vector<std::pair<std::string, std::string_view>>, std::string>
cut_state_vectors(std::string_view payload,
                  const std::vector<std::pair<std::string, std::uint64_t>>& entries);

// hasSnapshot (1 byte), snapshotLen, snapshot, updateCount, each update as length and bytes, then
// the replica tail when there is a confirmed state or a complete pending pair: the state slot (its
// length and bytes, or 0xFFFFFFFF without a state), then the pending state and hash with a pair.
std::string build_yjs_state_frame(const LoadedDocState& state);

// count, then per row the id's length and bytes and the vector's length and bytes.
std::string encode_state_vector_list(const StateVectorRows& rows);

}  // namespace tavlen::docstore
