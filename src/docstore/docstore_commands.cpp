#include "docstore/docstore_commands.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "base/clock.h"
#include "core/binary_frame.h"
#include "core/log.h"
#include "docstore/doc_upkeep.h"
#include "docstore/yjs_frames.h"
#include "docstore/yjs_store.h"
#include "json/writer.h"
#include "vaults/vault_guard.h"
#include "vaults/vault_state.h"

namespace tavlen::docstore {
namespace {

using core::Call;
using core::Managed;

constexpr std::size_t kLargeFrameBytes = 1'048'576;

// The vault guard, then `work` on the channel's index database under the channel's lock.
template <class Work>
auto on_channel(Managed& app, const std::optional<std::string>& vault,
                std::optional<std::uint64_t> expected_epoch, Work&& work)
    -> std::invoke_result_t<Work, index::IndexDb&> {
  std::optional<std::string_view> named;
  if (vault) named = *vault;
  auto guarded = vaults::resolve_target_vault(vaults::vault_state(app).vault_registry, named, expected_epoch);
  if (!guarded) return std::unexpected(std::move(guarded.error()));
  std::lock_guard lock(guarded->services->lock);
  index::IndexDb* db =
      guarded->services->connection ? guarded->services->connection->index_db() : nullptr;
  if (!db) return std::unexpected(std::string("the channel's index is not open"));
  return work(*db);
}

// A store result without a value answers JSON null.
void answer_null(Call& call, const std::expected<void, std::string>& done) {
  if (!done) return call.responder.error(done.error());
  call.responder.json("null");
}

struct Pin {
  std::optional<std::uint64_t> expected_epoch;
  std::optional<std::string> vault;
};

// `expectedEpoch` and `vault` of a JSON call.
std::expected<Pin, std::string> read_pin(const Call& call) {
  auto epoch = core::arg<std::optional<std::uint64_t>>(call, "expectedEpoch");
  if (!epoch) return std::unexpected(std::move(epoch.error()));
  auto vault = core::arg<std::optional<std::string>>(call, "vault");
  if (!vault) return std::unexpected(std::move(vault.error()));
  return Pin{*epoch, std::move(*vault)};
}

std::string json_text(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

// append_yjs_update and save_yjs_disk_replica: one meta, the payload whole.
template <auto Store>
void whole_payload_command(Call call, Managed& app) {
  auto frame = core::parse_append_update_frame(call.body);
  if (!frame) return call.responder.error(std::move(frame.error()));
  const auto& meta = frame->meta;
  auto done = on_channel(app, meta.vault, meta.expected_epoch, [&](index::IndexDb& db) {
    return Store(db, meta.doc_id, frame->payload);
  });
  answer_null(call, done);
}

}  // namespace

void append_yjs_update_command(Call call, Managed& app) {
  whole_payload_command<&append_update_row>(std::move(call), app);
}

void save_yjs_disk_replica_command(Call call, Managed& app) {
  whole_payload_command<&confirm_disk_replica>(std::move(call), app);
}

void load_yjs_state_command(Call call, Managed& app) {
  auto doc_id = core::arg<std::string>(call, "docId");
  if (!doc_id) return call.responder.error(std::move(doc_id.error()));
  auto pin = read_pin(call);
  if (!pin) return call.responder.error(std::move(pin.error()));
  auto started = std::chrono::steady_clock::now();
  auto loaded = on_channel(app, pin->vault, pin->expected_epoch,
                           [&](index::IndexDb& db) { return load_doc_state(db, *doc_id); });
  if (!loaded) return call.responder.error(std::move(loaded.error()));
  std::string frame = build_yjs_state_frame(*loaded);
  if (frame.size() >= kLargeFrameBytes && core::log_enabled(core::LogLevel::info)) {
    const std::uint64_t ms = base::whole_ms_since(started);
    core::log(core::LogLevel::info, "desktop_lib::commands",
              "[yjs] load " + *doc_id + ": " + std::to_string(frame.size()) + " B in " +
                  std::to_string(loaded->updates.size()) + " updates, framed in " +
                  std::to_string(ms) + " ms");
  }
  call.responder.bytes(std::move(frame));
}

void save_yjs_snapshot_command(Call call, Managed& app) {
  auto frame = core::read_binary_frame<core::SaveSnapshotMeta>(call.body);
  if (!frame) return call.responder.error(std::move(frame.error()));
  const auto& meta = frame->meta;
  auto parts = cut_snapshot_payload(frame->payload, meta.snapshot_len);
  if (!parts) return call.responder.error(std::move(parts.error()));
  auto done = on_channel(app, meta.vault, meta.expected_epoch, [&](index::IndexDb& db) {
    return store_snapshot(db, meta.doc_id, parts->first, parts->second);
  });
  answer_null(call, done);
}

void save_yjs_disk_replica_pending_command(Call call, Managed& app) {
  auto frame = core::read_binary_frame<core::PendingReplicaMeta>(call.body);
  if (!frame) return call.responder.error(std::move(frame.error()));
  const auto& meta = frame->meta;
  auto done = on_channel(app, meta.vault, meta.expected_epoch, [&](index::IndexDb& db) {
    return store_pending_replica(db, meta.doc_id, frame->payload, meta.file_hash,
                                 meta.durable.value_or(true));
  });
  answer_null(call, done);
}

void save_yjs_state_vectors_command(Call call, Managed& app) {
  auto frame = core::read_binary_frame<core::SaveVectorsMeta>(call.body);
  if (!frame) return call.responder.error(std::move(frame.error()));
  const auto& meta = frame->meta;
  auto vectors = cut_state_vectors(frame->payload, meta.entries);
  if (!vectors) return call.responder.error(std::move(vectors.error()));
  auto done = on_channel(app, meta.vault, meta.expected_epoch,
                         [&](index::IndexDb& db) { return store_state_vectors(db, *vectors); });
  answer_null(call, done);
}

void list_yjs_state_vectors_command(Call call, Managed& app) {
  auto pin = read_pin(call);
  if (!pin) return call.responder.error(std::move(pin.error()));
  auto rows = on_channel(app, pin->vault, pin->expected_epoch,
                         [](index::IndexDb& db) { return list_state_vector_rows(db); });
  if (!rows) return call.responder.error(std::move(rows.error()));
  call.responder.bytes(encode_state_vector_list(*rows));
}

void clear_yjs_doc_command(Call call, Managed& app) {
  auto doc_id = core::arg<std::string>(call, "docId");
  if (!doc_id) return call.responder.error(std::move(doc_id.error()));
  auto pin = read_pin(call);
  if (!pin) return call.responder.error(std::move(pin.error()));
  auto done = on_channel(app, pin->vault, pin->expected_epoch,
                         [&](index::IndexDb& db) { return clear_doc_rows(db, *doc_id); });
  answer_null(call, done);
}

void prune_yjs_docs_command(Call call, Managed& app) {
  auto live = core::arg<std::vector<std::string>>(call, "live");
  if (!live) return call.responder.error(std::move(live.error()));
  auto pin = read_pin(call);
  if (!pin) return call.responder.error(std::move(pin.error()));
  auto pruned = on_channel(app, pin->vault, pin->expected_epoch,
                           [&](index::IndexDb& db) { return prune_orphan_docs(db, *live); });
  if (!pruned) return call.responder.error(std::move(pruned.error()));
  call.responder.json("{\"docsRemoved\":" + std::to_string(pruned->docs_removed) +
                      ",\"updatesRemoved\":" + std::to_string(pruned->updates_removed) +
                      ",\"bytesReclaimed\":" + std::to_string(pruned->bytes_reclaimed) + "}");
}

void get_sync_marker_command(Call call, Managed& app) {
  auto pin = read_pin(call);
  if (!pin) return call.responder.error(std::move(pin.error()));
  auto marker = on_channel(app, pin->vault, pin->expected_epoch,
                           [](index::IndexDb& db) { return read_sync_marker(db); });
  if (!marker) return call.responder.error(std::move(marker.error()));
  call.responder.json("{\"marker\":" + (marker->marker ? json_text(*marker->marker) : "null") +
                      ",\"gen\":" + std::to_string(marker->gen) + "}");
}

void set_sync_marker_command(Call call, Managed& app) {
  auto marker = core::arg<std::string>(call, "marker");
  if (!marker) return call.responder.error(std::move(marker.error()));
  auto gen = core::arg<std::int64_t>(call, "gen");
  if (!gen) return call.responder.error(std::move(gen.error()));
  auto pin = read_pin(call);
  if (!pin) return call.responder.error(std::move(pin.error()));
  auto stored = on_channel(app, pin->vault, pin->expected_epoch,
                           [&](index::IndexDb& db) { return store_sync_marker(db, *marker, *gen); });
  if (!stored) return call.responder.error(std::move(stored.error()));
  call.responder.json(*stored ? "true" : "false");
}

void get_note_ui_state_command(Call call, Managed& app) {
  auto doc_id = core::arg<std::string>(call, "docId");
  if (!doc_id) return call.responder.error(std::move(doc_id.error()));
  auto epoch = core::arg<std::optional<std::uint64_t>>(call, "expectedEpoch");
  if (!epoch) return call.responder.error(std::move(epoch.error()));
  auto state = on_channel(app, std::nullopt, *epoch,
                          [&](index::IndexDb& db) { return read_note_ui_state(db, *doc_id); });
  if (!state) return call.responder.error(std::move(state.error()));
  call.responder.json(*state ? json_text(**state) : std::string("null"));
}

void set_note_ui_state_command(Call call, Managed& app) {
  auto doc_id = core::arg<std::string>(call, "docId");
  if (!doc_id) return call.responder.error(std::move(doc_id.error()));
  auto ui_state = core::arg<std::string>(call, "uiState");
  if (!ui_state) return call.responder.error(std::move(ui_state.error()));
  auto epoch = core::arg<std::optional<std::uint64_t>>(call, "expectedEpoch");
  if (!epoch) return call.responder.error(std::move(epoch.error()));
  auto done = on_channel(app, std::nullopt, *epoch, [&](index::IndexDb& db) {
    return store_note_ui_state(db, *doc_id, *ui_state);
  });
  answer_null(call, done);
}

}  // namespace tavlen::docstore
