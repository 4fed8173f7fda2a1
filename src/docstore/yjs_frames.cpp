/*
 * Cuts request payloads into views and packs loaded rows into single reply strings. The two
 * cutters copy no payload bytes: their views point into the caller's payload, which has to outlive
 * them. The two builders make a first pass that adds up the exact size, reserve it once, then
 * append the fields in wire order, so a change to the layout belongs in both passes.
 */
#include "docstore/yjs_frames.h"

#include "core/binary_frame.h"

namespace tavlen::docstore {
namespace {

// Stands in the length slot so that a reader can tell a missing state from an empty one, whose
// length is 0.
constexpr std::uint32_t kNoState = 0xFFFFFFFFu;

// A length and its bytes. Lengths travel as 32 bits; the store never holds a blob of 4 GiB.
void put_sized(std::string& out, std::string_view bytes) {
  core::append_u32(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
}

}  // namespace

std::expected<std::pair<std::string_view, std::string_view>, std::string> cut_snapshot_payload(
    std::string_view payload, std::uint64_t snapshot_len) {
  if (payload.size() < snapshot_len) {
    return std::unexpected(std::string("binary ipc: snapshot length past end of frame"));
  }
  // A length equal to the payload's size is allowed and leaves an empty state vector.
  return std::pair{payload.substr(0, snapshot_len), payload.substr(snapshot_len)};
}

std::expected<std::vector<std::pair<std::string, std::string_view>>, std::string>
cut_state_vectors(std::string_view payload,
                  const std::vector<std::pair<std::string, std::uint64_t>>& entries) {
  std::vector<std::pair<std::string, std::string_view>> vectors;
  vectors.reserve(entries.size());
  std::uint64_t offset = 0;
  for (const auto& [doc_id, length] : entries) {
    // offset <= size always holds, so this compares without overflow.
    if (length > payload.size() - offset) {
      return std::unexpected(std::string("binary ipc: state vector past end of frame"));
    }
    // With a 10-byte payload and lengths 4 and 6, the offset goes 0, 4, 10; a third entry of
    // length 1 then fails, since 1 > 10 - 10.
    vectors.emplace_back(doc_id, payload.substr(offset, length));
    offset += length;
  }
  return vectors;
}

std::string build_yjs_state_frame(const LoadedDocState& state) {
  const bool tail = state.replica_state.has_value() || state.pending.has_value();
  // The 9 is the flag byte plus two 4-byte integers, the snapshot length and the update count. A
  // pending pair of 3 and 2 bytes with nothing else gives 9 + 4 + 8 + 5 = 26.
  std::size_t size = 9 + (state.snapshot ? state.snapshot->size() : 0);
  for (const auto& update : state.updates) size += 4 + update.size();
  if (tail) size += 4 + (state.replica_state ? state.replica_state->size() : 0);
  if (state.pending) size += 8 + state.pending->state.size() + state.pending->hash.size();

  std::string out;
  out.reserve(size);
  out.push_back(state.snapshot ? '\x01' : '\x00');
  put_sized(out, state.snapshot ? std::string_view(*state.snapshot) : std::string_view());
  core::append_u32(out, static_cast<std::uint32_t>(state.updates.size()));
  for (const auto& update : state.updates) put_sized(out, update);
  if (tail) {
    if (state.replica_state) {
      put_sized(out, *state.replica_state);
    } else {
      // A pending pair can exist without a confirmed state; the slot is still filled so that the
      // pair starts at a known place.
      core::append_u32(out, kNoState);
    }
    if (state.pending) {
      put_sized(out, state.pending->state);
      put_sized(out, state.pending->hash);
    }
  }
  return out;
}

std::string encode_state_vector_list(const StateVectorRows& rows) {
  std::size_t size = 4;
  for (const auto& [id, vector] : rows) size += 8 + id.size() + vector.size();
  std::string out;
  out.reserve(size);
  core::append_u32(out, static_cast<std::uint32_t>(rows.size()));
  for (const auto& [id, vector] : rows) {
    put_sized(out, id);
    put_sized(out, vector);
  }
  return out;
}

}  // namespace tavlen::docstore
