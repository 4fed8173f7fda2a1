/*
 * Turns the page's document commands into store calls on a channel's index database. A handler
 * first checks its arguments or binary frame and answers a bad one straight away; good ones go
 * through `on_channel`, which hands over the work and a function that shapes its result into the
 * answer. Both run later on the channel's queue, so their lambdas own the ids, texts and payloads
 * they use. Saves of document bytes arrive as frames that carry their own vault and epoch, while
 * the other commands choose by `PinArgs` which of these are read from the call.
 */
#include "docstore/docstore_commands.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.h"
#include "core/args.h"
#include "core/binary_frame.h"
#include "core/log.h"
#include "docstore/doc_upkeep.h"
#include "docstore/yjs_frames.h"
#include "docstore/yjs_store.h"
#include "index/index_db.h"
#include "json/writer.h"
#include "vaults/channel_call.h"

namespace tavlen::docstore {
namespace {

using core::Call;
using core::Managed;

// Used only to decide whether a load is worth a log line; it limits nothing.
constexpr std::size_t kLargeFrameBytes = 1'048'576;


using Root = const std::filesystem::path&;

// A store result without a value answers JSON null.
constexpr auto kNull = [] { return std::string("null"); };

// The channel's work on its index database, under the channel's lock, answered by `shape`. Both
// run on the channel's queue and own what they use.
template <class Work, class Shape = std::identity>
void on_channel(Call call, Managed& app, vaults::PinArgs which, Work work, Shape shape = {}) {
  vaults::answer_on_channel<index::IndexDb>(std::move(call), app, which, index::kIndexNotOpen, std::move(work),
                                            std::move(shape));
}

// The same for a binary frame, whose meta carries `vault` and `expectedEpoch`: `work(db, meta,
// payload)` gets the meta and a copy of the payload. The payload may point into the call's body, so
// it is copied before the call moves.
template <class Meta, class Work>
void on_channel(Call&& call, Managed& app, core::BinaryIpcFrame<Meta>&& frame, Work work) {
  // Copied out of the meta, not moved, because the meta goes on whole to `work`.
  vaults::ChannelPin pin{frame.meta.vault, frame.meta.expected_epoch};
  std::string payload(frame.payload);
  vaults::answer_on_channel<index::IndexDb>(
      std::move(call), app, std::move(pin), index::kIndexNotOpen,
      [meta = std::move(frame.meta), payload = std::move(payload), work = std::move(work)](
          Root, index::IndexDb& db) { return work(db, meta, std::string_view(payload)); },
      kNull);
}

// The result is spliced directly into hand-built JSON, so text from the page or the database has
// to pass through here to be escaped.
std::string json_text(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

// append_yjs_update and save_yjs_disk_replica: one meta, the payload whole.
template <auto Store>
void whole_payload_command(Call call, Managed& app) {
  // `Store` is a template argument, so the queued lambda needs no capture for it. A function used
  // here must accept the database, the document id and the payload, in that order.
  auto frame = core::parse_append_update_frame(call.body);
  if (!frame) return call.responder.error(std::move(frame.error()));
  on_channel(std::move(call), app, std::move(*frame),
             [](index::IndexDb& db, const auto& meta, std::string_view payload) {
               return Store(db, meta.doc_id, payload);
             });
}

// `parts`: "history" (the snapshot and updates) or "replica" (the disk replica) answers only that
// part, so that a note's opening can have its history while the replica is still on its way.
std::expected<DocParts, std::string> doc_parts_arg(const Call& call) {
  auto parts = core::arg<std::optional<std::string>>(call, "parts");
  if (!parts) return std::unexpected(std::move(parts.error()));
  // Leaving the argument out asks for both parts. An unknown word is refused below instead of
  // falling back to this, so a misspelt one shows up as an error.
  if (!*parts) return DocParts::all;
  if (**parts == "history") return DocParts::history;
  if (**parts == "replica") return DocParts::replica;
  return std::unexpected(core::invalid_args_text(call.name, "parts", "expected \"history\" or \"replica\""));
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
  auto parts = doc_parts_arg(call);
  if (!parts) return call.responder.error(std::move(parts.error()));
  // Taken before the work is queued, so the logged time spans the wait for the channel, the
  // database read and the framing, not the framing alone.
  auto started = std::chrono::steady_clock::now();
  // Both lambdas need the id, so each takes a copy. Moving it into one of them could leave the
  // other with an empty string, as the order in which the arguments are built is not fixed.
  on_channel(
      std::move(call), app, vaults::PinArgs::epoch_and_vault,
      [doc_id = *doc_id, parts = *parts](Root, index::IndexDb& db) {
        return load_doc_state(db, doc_id, parts);
      },
      [doc_id = *doc_id, started](const auto& loaded) {
        std::string frame = build_yjs_state_frame(loaded);
        // A frame of 1,048,576 bytes is logged, one a byte shorter is not. Testing size and level
        // first spares ordinary loads the building of the text.
        if (frame.size() >= kLargeFrameBytes && core::log_enabled(core::LogLevel::info)) {
          const std::uint64_t ms = base::whole_ms_since(started);
          core::log(core::LogLevel::info, "desktop_lib::commands",
                    "[yjs] load " + doc_id + ": " + std::to_string(frame.size()) + " B in " +
                        std::to_string(loaded.updates.size()) + " updates, framed in " +
                        std::to_string(ms) + " ms");
        }
        return vaults::BytesAnswer{std::move(frame)};
      });
}

void save_yjs_snapshot_command(Call call, Managed& app) {
  auto frame = core::read_binary_frame<core::SaveSnapshotMeta>(call.body);
  if (!frame) return call.responder.error(std::move(frame.error()));
  // This cut only checks that `snapshot_len` fits the payload, so that a malformed frame is
  // answered before any work is queued. Its parts are not passed on, because the work runs on its
  // own copy of the payload.
  auto parts = cut_snapshot_payload(frame->payload, frame->meta.snapshot_len);
  if (!parts) return call.responder.error(std::move(parts.error()));
  on_channel(std::move(call), app, std::move(*frame),
             [](index::IndexDb& db, const auto& meta, std::string_view payload) {
               // Repeats the cut on the copied bytes with the same length. The result is used
               // without a test, which relies on the check made before queueing; dropping that
               // check would make this dereference invalid for a bad frame.
               auto cut = cut_snapshot_payload(payload, meta.snapshot_len);
               return store_snapshot(db, meta.doc_id, cut->first, cut->second, meta.update_rows);
             });
}

void save_yjs_disk_replica_pending_command(Call call, Managed& app) {
  auto frame = core::read_binary_frame<core::PendingReplicaMeta>(call.body);
  if (!frame) return call.responder.error(std::move(frame.error()));
  on_channel(std::move(call), app, std::move(*frame),
             [](index::IndexDb& db, const auto& meta, std::string_view payload) {
               // A frame that leaves `durable` out is stored as durable; only an explicit false
               // changes that.
               return store_pending_replica(db, meta.doc_id, payload, meta.file_hash,
                                            meta.durable.value_or(true));
             });
}

void save_yjs_state_vectors_command(Call call, Managed& app) {
  auto frame = core::read_binary_frame<core::SaveVectorsMeta>(call.body);
  if (!frame) return call.responder.error(std::move(frame.error()));
  // Checked here and cut again in the work, as for a snapshot: the first cut rejects entries that
  // do not fit the payload, the second yields the vectors that are stored.
  auto vectors = cut_state_vectors(frame->payload, frame->meta.entries);
  if (!vectors) return call.responder.error(std::move(vectors.error()));
  on_channel(std::move(call), app, std::move(*frame),
             [](index::IndexDb& db, const auto& meta, std::string_view payload) {
               // Dereferenced without a test on the strength of the check above, so both cuts must
               // keep using the same payload and entries.
               return store_state_vectors(db, *cut_state_vectors(payload, meta.entries));
             });
}

void list_yjs_state_vectors_command(Call call, Managed& app) {
  // The rows are read and encoded in two steps, so a failed read comes back as an error and not as
  // an empty binary list.
  on_channel(
      std::move(call), app, vaults::PinArgs::epoch_and_vault,
      [](Root, index::IndexDb& db) { return list_state_vector_rows(db); },
      [](const auto& rows) { return vaults::BytesAnswer{encode_state_vector_list(rows)}; });
}

void clear_yjs_doc_command(Call call, Managed& app) {
  auto doc_id = core::arg<std::string>(call, "docId");
  if (!doc_id) return call.responder.error(std::move(doc_id.error()));
  // Only the work uses the id, so it can be moved here, unlike in the load command. A successful
  // clear has no value to report and answers null.
  on_channel(
      std::move(call), app, vaults::PinArgs::epoch_and_vault,
      [doc_id = std::move(*doc_id)](Root, index::IndexDb& db) { return clear_doc_rows(db, doc_id); }, kNull);
}

void prune_yjs_docs_command(Call call, Managed& app) {
  // An empty list passes this check; it is `prune_orphan_docs` that refuses it, once the work runs
  // on the channel.
  auto live = core::arg<std::vector<std::string>>(call, "live");
  if (!live) return call.responder.error(std::move(live.error()));
  on_channel(
      std::move(call), app, vaults::PinArgs::epoch_and_vault,
      [live = std::move(*live)](Root, index::IndexDb& db) { return prune_orphan_docs(db, live); },
      [](const auto& pruned) {
        // These values are all integers, so the object can be joined by hand without escaping.
        return "{\"docsRemoved\":" + std::to_string(pruned.docs_removed) +
               ",\"updatesRemoved\":" + std::to_string(pruned.updates_removed) +
               ",\"bytesReclaimed\":" + std::to_string(pruned.bytes_reclaimed) +
               ",\"docsCleared\":" + std::to_string(pruned.docs_cleared) + "}";
      });
}

void get_sync_marker_command(Call call, Managed& app) {
  on_channel(
      std::move(call), app, vaults::PinArgs::epoch_and_vault,
      [](Root, index::IndexDb& db) { return read_sync_marker(db); },
      [](const auto& marker) {
        // A marker that is missing or still withheld becomes a bare null beside a valid
        // generation, as in {"marker":null,"gen":7}.
        return "{\"marker\":" + (marker.marker ? json_text(*marker.marker) : "null") +
               ",\"gen\":" + std::to_string(marker.gen) + "}";
      });
}

void set_sync_marker_command(Call call, Managed& app) {
  auto marker = core::arg<std::string>(call, "marker");
  if (!marker) return call.responder.error(std::move(marker.error()));
  auto gen = core::arg<std::int64_t>(call, "gen");
  if (!gen) return call.responder.error(std::move(gen.error()));
  // An outdated `gen` is answered with false, not with an error. The marker was then not stored,
  // and the caller needs a fresh `get_sync_marker` before another try can succeed.
  on_channel(
      std::move(call), app, vaults::PinArgs::epoch_and_vault,
      [marker = std::move(*marker), gen = *gen](Root, index::IndexDb& db) { return store_sync_marker(db, marker, gen); },
      [](bool stored) { return std::string(stored ? "true" : "false"); });
}

// The note UI state is always the foreground channel's: a `vault` argument is not read.
void get_note_ui_state_command(Call call, Managed& app) {
  auto doc_id = core::arg<std::string>(call, "docId");
  if (!doc_id) return call.responder.error(std::move(doc_id.error()));
  // The state is sent as a JSON string and not as an object: a stored {"a":1} goes out as
  // "{\"a\":1}", so the page has to parse it once more. A document without a state answers null.
  on_channel(
      std::move(call), app, vaults::PinArgs::epoch_only,
      [doc_id = std::move(*doc_id)](Root, index::IndexDb& db) { return read_note_ui_state(db, doc_id); },
      [](const auto& state) { return state ? json_text(*state) : std::string("null"); });
}

void set_note_ui_state_command(Call call, Managed& app) {
  auto doc_id = core::arg<std::string>(call, "docId");
  if (!doc_id) return call.responder.error(std::move(doc_id.error()));
  auto ui_state = core::arg<std::string>(call, "uiState");
  if (!ui_state) return call.responder.error(std::move(ui_state.error()));
  // Pinned by epoch only, like the read above, so that both reach the same channel. The text is
  // stored as it came; nothing here checks that it is valid JSON.
  on_channel(
      std::move(call), app, vaults::PinArgs::epoch_only,
      [doc_id = std::move(*doc_id), ui_state = std::move(*ui_state)](Root, index::IndexDb& db) {
        return store_note_ui_state(db, doc_id, ui_state);
      },
      kNull);
}

}  // namespace tavlen::docstore
