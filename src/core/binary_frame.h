// The binary request frame of the byte-carrying commands: a 32-bit little-endian meta length M,
// M bytes of UTF-8 JSON meta (one object or array), then the payload (any bytes, possibly none).
// The body carries the frame as raw bytes, or as a JSON array of byte values (0 to 255).
// Reading comes before anything else the command does; a failure changes nothing.
// Pure functions; no locks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/call.h"
#include "json/record.h"

namespace tavlen::core {

// A read frame. For a raw body the payload is a view of the call's own bytes (valid while the call
// lives, not copied); for the JSON-array form it views `owned`. Moving the frame keeps the view valid.
template <class Meta>
struct BinaryIpcFrame {
  Meta meta;
  std::string_view payload;
  std::vector<char> owned;
};

// The longest meta read: a longer one is refused before any of it is parsed.
inline constexpr std::uint64_t kMaxMetaBytes = 16 * 1024 * 1024;

// Reads the body's frame: the byte layer, then the meta with `Meta`'s record description. Texts:
// "binary ipc: bad json payload: {}", "binary ipc: truncated frame",
// "binary ipc: meta length past end of frame", "the request's meta is too large" (a meta over
// kMaxMetaBytes), or the JSON reader's message for the meta with " at line {l} column {c}" (no
// prefix).
template <class Meta>
std::expected<BinaryIpcFrame<Meta>, std::string> read_binary_frame(const Body& body);

// The byte layer alone: the meta text and the payload, both views into `frame`.
std::expected<std::pair<std::string_view, std::string_view>, std::string> split_frame(std::string_view frame);

// Appends `value` as 4 bytes, little-endian: the length prefix of the binary replies.
void append_u32(std::string& out, std::uint32_t value);

// Meta records of the six byte-carrying commands.
struct AppendUpdateMeta {  // append_yjs_update, save_yjs_disk_replica
  std::string doc_id;
  std::optional<std::uint64_t> expected_epoch;
  std::optional<std::string> vault;
};
struct SaveSnapshotMeta {  // save_yjs_snapshot
  std::string doc_id;
  std::optional<std::uint64_t> expected_epoch;
  std::optional<std::string> vault;
  std::uint64_t snapshot_len = 0;
  // How many of the document's oldest update rows the snapshot holds; absent: all of them.
  std::optional<std::uint64_t> update_rows;
};
struct PendingReplicaMeta {  // save_yjs_disk_replica_pending
  std::string doc_id;
  std::optional<std::uint64_t> expected_epoch;
  std::optional<std::string> vault;
  std::string file_hash;
  std::optional<bool> durable;
};
struct SaveVectorsMeta {  // save_yjs_state_vectors
  std::optional<std::uint64_t> expected_epoch;
  std::optional<std::string> vault;
  std::vector<std::pair<std::string, std::uint64_t>> entries;  // [document id, length]
};
struct WritePictureMeta {  // picture_write
  std::string rel_path;
  std::optional<std::string> expected_sha;
  std::optional<std::uint64_t> expected_epoch;
  std::optional<std::string> vault;
};

std::expected<BinaryIpcFrame<AppendUpdateMeta>, std::string> parse_append_update_frame(const Body& body);

// ---- implementation of the template

namespace frame_detail {
// The frame's bytes: the raw body itself, or the JSON array's bytes copied into `owned`.
std::expected<std::string_view, std::string> frame_bytes(const Body& body, std::vector<char>& owned);
}  // namespace frame_detail

template <class Meta>
std::expected<BinaryIpcFrame<Meta>, std::string> read_binary_frame(const Body& body) {
  BinaryIpcFrame<Meta> frame;
  auto bytes = frame_detail::frame_bytes(body, frame.owned);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto parts = split_frame(*bytes);
  if (!parts) return std::unexpected(std::move(parts.error()));
  auto meta = json::read_text<Meta>(parts->first);
  if (!meta) return std::unexpected(std::move(meta.error()));
  frame.meta = std::move(*meta);
  frame.payload = parts->second;
  return frame;
}

}  // namespace tavlen::core

template <>
struct tavlen::json::Describe<tavlen::core::AppendUpdateMeta> {
  using M = tavlen::core::AppendUpdateMeta;
  static constexpr auto record = json::record<M>("AppendUpdateMeta", json::field("docId", &M::doc_id),
                                                 json::field("expectedEpoch", &M::expected_epoch),
                                                 json::field("vault", &M::vault).defaulted());
};
template <>
struct tavlen::json::Describe<tavlen::core::SaveSnapshotMeta> {
  using M = tavlen::core::SaveSnapshotMeta;
  static constexpr auto record = json::record<M>("SaveSnapshotMeta", json::field("docId", &M::doc_id),
                                                 json::field("expectedEpoch", &M::expected_epoch),
                                                 json::field("vault", &M::vault),
                                                 json::field("snapshotLen", &M::snapshot_len),
                                                 json::field("updateRows", &M::update_rows).defaulted());
};
template <>
struct tavlen::json::Describe<tavlen::core::PendingReplicaMeta> {
  using M = tavlen::core::PendingReplicaMeta;
  static constexpr auto record = json::record<M>("PendingReplicaMeta", json::field("docId", &M::doc_id),
                                                 json::field("expectedEpoch", &M::expected_epoch),
                                                 json::field("vault", &M::vault),
                                                 json::field("fileHash", &M::file_hash),
                                                 json::field("durable", &M::durable));
};
template <>
struct tavlen::json::Describe<tavlen::core::SaveVectorsMeta> {
  using M = tavlen::core::SaveVectorsMeta;
  static constexpr auto record = json::record<M>("SaveVectorsMeta",
                                                 json::field("expectedEpoch", &M::expected_epoch),
                                                 json::field("vault", &M::vault),
                                                 json::field("entries", &M::entries));
};
template <>
struct tavlen::json::Describe<tavlen::core::WritePictureMeta> {
  using M = tavlen::core::WritePictureMeta;
  static constexpr auto record = json::record<M>("WritePictureMeta", json::field("relPath", &M::rel_path),
                                                 json::field("expectedSha", &M::expected_sha),
                                                 json::field("expectedEpoch", &M::expected_epoch),
                                                 json::field("vault", &M::vault).defaulted());
};
